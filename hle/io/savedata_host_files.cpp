/*
 * Classifies host paths and sorts file system errors into two groups: those that mean the path
 * does not exist, which become ordinary results, and the rest, which are thrown. Both path queries
 * use the same error test, but one looks at the final element itself and the other follows links.
 * Replacing a file stands apart: its failure is returned as false instead of thrown.
 */
#include "hle/io/savedata_host_files.h"

#include "platform/file_replace.h"

#include <string>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace mox {

namespace fs = std::filesystem;

namespace {

// A final element that the host resolves elsewhere: a link, or on Windows any reparse point (a junction or a mount
// point), or on Linux a file mounted over another (its device differs from its folder's).
bool is_link_or_mount_point(const fs::path& path, const fs::file_status& status) {
    // This works because the caller passes the result of symlink_status; a status that follows
    // links would not show the link.
    if (fs::is_symlink(status)) {
        return true;
    }
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    struct stat self {};
    struct stat folder {};
    const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
    // Links have returned above, so stat describes the element itself here. If either stat fails,
    // the path counts as not mounted.
    return ::stat(path.c_str(), &self) == 0 && ::stat(parent.c_str(), &folder) == 0 && self.st_dev != folder.st_dev;
#endif
}

} // namespace

bool is_missing_path_error(const std::error_code& ec) {
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
        return true;
    }
#ifdef _WIN32
    // The Windows codes are compared in the system category alone, since the same numbers mean
    // other things in other categories.
    if (ec.category() == std::system_category()) {
        switch (ec.value()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
        case ERROR_NETNAME_DELETED:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY: return true;
        default: break;
        }
    }
#endif
    return false;
}

void raise_file_system_error(const char* operation, const fs::path& path, const std::error_code& ec) {
    throw fs::filesystem_error(operation, path, ec);
}

HostPathKind inspect_host_path(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec) {
        // A missing path can show up as an error or as a status of not_found; this test and the
        // one below give both the same outcome.
        if (is_missing_path_error(ec)) {
            return HostPathKind::missing;
        }
        raise_file_system_error("status", path, ec);
    }
    if (!fs::exists(status)) {
        return HostPathKind::missing;
    }
    // This comes before the directory test because a mounted folder is a directory too and would
    // otherwise be reported as a plain one.
    if (is_link_or_mount_point(path, status)) {
        return HostPathKind::link_or_mount_point;
    }
    if (fs::is_directory(status)) {
        return HostPathKind::directory;
    }
    return fs::is_regular_file(status) ? HostPathKind::regular : HostPathKind::other;
}

bool host_path_exists(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec && !is_missing_path_error(ec)) {
        raise_file_system_error("exists", path, ec);
    }
    // A link whose target is gone counts as not existing here, although inspect_host_path reports
    // the link.
    return !ec && fs::exists(status);
}

bool replace_host_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // The error text is dropped; callers learn only that the replacement failed.
    std::string ignored;
    return platform::replace_file_contents(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ignored);
}

} // namespace mox
