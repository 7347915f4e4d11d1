#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mox::platform {

// Replaces the whole contents of an existing file in one step: the bytes go to a temporary file beside it (its name
// with ".tmp" added), are flushed to the disk, and the temporary then takes the file's place, keeping the file's
// permissions (on Linux a symbolic link is followed: the file it names changes). On failure the file keeps its old
// contents, a temporary file made is removed, and error says which step failed and why.
bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// The temporary file that replace_file_contents writes beside path.
inline std::filesystem::path replacement_path(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    return temporary;
}

} // namespace mox::platform
