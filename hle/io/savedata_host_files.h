#pragma once

// The host file system as the savedata operations use it: a missing path is an outcome, any other failure ends the
// run with a std::filesystem::filesystem_error naming the operation and the path.

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace mox {

// The error says that the path does not exist: no such file or directory, or a path element that is no folder (and
// on Windows the errors 2, 3, 53, 64, 123, 161 and 267).
bool is_missing_path_error(const std::error_code& ec);

[[noreturn]] void raise_file_system_error(const char* operation, const std::filesystem::path& path,
                                          const std::error_code& ec);

enum class HostPathKind { missing, regular, directory, link_or_mount_point, other };

// What path is, without following a final link; raises "status".
HostPathKind inspect_host_path(const std::filesystem::path& path);

// Whether path exists, following links; raises "exists".
bool host_path_exists(const std::filesystem::path& path);

// Writes bytes to platform::replacement_path(path), then lets it take the place of path; on any failure the temporary
// file is removed, path keeps what it held, and the result is false. The folder must exist.
bool replace_host_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace mox
