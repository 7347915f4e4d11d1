/*
 * Compares the SHA-256 of the executable's bytes with the digest the translated code was made
 * from, and on a mismatch throws an Error whose text ends in the rebuild command.
 */
#include "app/image_check.h"

#include "base/error.h"
#include "base/narrow_path.h"
#include "base/sha256.h"
#include "runtime/psp_executable.h"

#include <algorithm>
#include <string_view>

namespace orvix {
namespace {

std::string shell_word(const std::string& text) {
    // An empty string is not plain: unquoted it would vanish from the command, so it becomes ''.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+:=@%,").find(c) != std::string_view::npos;
    });
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (const char c : text) {
        // A single quote cannot be escaped inside single quotes, so the quoting is closed, an
        // escaped quote added and the quoting reopened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

std::string rebuild_command(const std::filesystem::path& executable) {
    const std::filesystem::path absolute = std::filesystem::absolute(executable).lexically_normal();
    // The game directory form takes the folder alone: /games/a/EBOOT.ELF gives --game /games/a.
    if (absolute.filename() == "EBOOT.ELF") {
        return "scripts/run --game " + shell_word(narrow_generic_path(absolute.parent_path()));
    }
    return "cmake -B build/run-game -DMOX_GAME_ELF=" + shell_word(narrow_generic_path(absolute)) +
           " && cmake --build build/run-game --target MoxNative";
}

void check_translated_image(const PspExecutable& exe, const std::filesystem::path& executable,
                            const std::string& translated_from) {
    const std::string given = sha256_hex(exe.bytes.data(), exe.bytes.size());
    if (given == translated_from) {
        return;
    }
    throw Error("this MoxNative was translated from the executable with SHA-256 " + translated_from + ", but " +
                narrow_path(executable) + " has SHA-256 " + given +
                "; build it for that one with: " + rebuild_command(executable));
}

} // namespace orvix
