#pragma once

#include <filesystem>
#include <string>

namespace orvix {

class PspExecutable;

// The command that builds MoxNative for the executable at path: "scripts/run --game DIR" for a game directory's
// EBOOT.ELF, else the build tree's configure-and-build pair; paths in absolute form, quoted for the shell when needed.
std::string rebuild_command(const std::filesystem::path& executable);

// Throws Error when the executable's bytes are not those the translated code was made from, naming both digests and
// the command that rebuilds for this executable.
void check_translated_image(const PspExecutable& exe, const std::filesystem::path& executable,
                            const std::string& translated_from);

} // namespace orvix
