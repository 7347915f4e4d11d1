// Replacing a file's contents with POSIX calls: write and fsync a temporary beside it, then rename it over the file.
#include "base/narrow_path.h"
#include "platform/file_replace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mox::platform {

namespace {

bool fail(std::string& error, const char* step, const std::filesystem::path& path, int code) {
    error = std::string(step) + " " + orvix::narrow_path(path) + ": " + std::strerror(code);
    return false;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

bool replace_file_contents(const std::filesystem::path& link, std::string_view bytes, std::string& error) {
    std::error_code ignored;
    const std::filesystem::path resolved = std::filesystem::canonical(link, ignored);
    const std::filesystem::path& path = resolved.empty() ? link : resolved; // rename would replace a link itself
    struct stat original {};
    const bool existed = ::stat(path.c_str(), &original) == 0;
    if (!existed && errno != ENOENT) {
        return fail(error, "cannot read the permissions of", path, errno);
    }
    const std::filesystem::path temporary = replacement_path(path);
    // A new file gets the permissions the umask leaves; a replaced one its own, given before any byte is written.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, existed ? 0600 : 0666);
    if (fd < 0) {
        return fail(error, "cannot create", temporary, errno);
    }
    const auto give_up = [&](const char* step, const std::filesystem::path& what, int code) {
        ::unlink(temporary.c_str());
        return fail(error, step, what, code);
    };
    if ((existed && ::fchmod(fd, original.st_mode & 07777) != 0) || !write_all(fd, bytes) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return give_up("cannot write", temporary, code);
    }
    if (::close(fd) != 0) {
        return give_up("cannot write", temporary, errno);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        return give_up("cannot replace", path, errno);
    }
    return true;
}

} // namespace mox::platform
