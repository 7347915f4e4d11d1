#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mox::platform {

// Replaces the whole contents of a file in one step: the bytes go to a temporary file beside it (replacement_path),
// are flushed to the disk, and the temporary then takes the file's place in one rename, keeping the permissions (on
// Windows the attributes) of a file that was there; on Linux a symbolic link is followed: the file it names changes.
// A missing file is created. On failure the file keeps what it held, a temporary file made is removed (whatever
// already stood at its name stays), and error says which step failed and why. The folder must exist.
bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// The temporary file that replace_file_contents writes beside path: the name with ".moxnative.tmp" added, longer
// than any name a guest can give (13 bytes), so never a file of the program's own.
inline std::filesystem::path replacement_path(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary += ".moxnative.tmp";
    return temporary;
}

} // namespace mox::platform
