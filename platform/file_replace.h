#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace mox::platform {

// Replaces the whole contents of an existing file in one step: the bytes go to a temporary file beside it (its name
// with ".tmp" added), are flushed to the disk, and the temporary then takes the file's place, keeping the file's
// permissions (a symbolic link keeps pointing at the file it names, whose contents change). On failure the file keeps its old contents, the temporary is removed, and error says which step
// failed and why.
bool replace_file_contents(const std::filesystem::path& path, std::string_view bytes, std::string& error);

// The temporary file that replace_file_contents writes beside path.
inline std::filesystem::path replacement_path(const std::filesystem::path& path) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    return temporary;
}

} // namespace mox::platform
