/*
 * Finds host files for playback in two ways, both steered by a caller's accept test. One goes
 * through the files already registered in the I/O state; the other walks the disc directory and
 * offers the path and size of regular files until one is taken. The remaining helpers give such a
 * test something to judge by: the upper-cased extension and the first bytes of a file.
 */
#include "hle/media/disc_search.h"

#include "base/ascii_case.h"
#include "base/narrow_path.h"
#include "runtime/runtime.h"

#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace mox {

namespace fs = std::filesystem;

namespace {

// A directory whose contents belong to another file system than its own name does.
bool is_mount_point(const fs::path& dir) {
#ifdef _WIN32
    const DWORD attributes = GetFileAttributesW(dir.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    struct stat self {};
    struct stat parent {};
    if (stat(dir.c_str(), &self) != 0 || stat((dir / "..").c_str(), &parent) != 0) {
        return false;
    }
    // The root of a file system is its own parent, so an equal inode marks it as well as a
    // different device.
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
#endif
}

} // namespace

fs::path find_registered_file(const IoState& io, const std::function<bool(const RegisteredFile&)>& accept) {
    for (const auto& [key, file] : io.registered_files) {
        if (accept(file)) {
            return file.host_path;
        }
    }
    return {};
}

fs::path find_file_on_disc(orvix::Runtime& rt, const std::function<bool(const fs::path&, std::uint64_t)>& accept) {
    const fs::path root = rt.resolve_host_path("disc0:/");
    std::error_code ec;
    if (root.empty() || !fs::exists(root, ec) || fs::is_symlink(root, ec) || is_mount_point(root) ||
        !fs::is_directory(root, ec)) {
        return {};
    }
    fs::recursive_directory_iterator it(root, ec);
    // increment(ec) reports an error through ec, where the ++ of a range-based for would throw.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        const bool regular = entry.is_regular_file(ec);
        if (ec) {
            break;
        }
        if (!regular) {
            continue;
        }
        const std::uint64_t size = entry.file_size(ec);
        if (ec) {
            break;
        }
        if (accept(entry.path(), size)) {
            return entry.path();
        }
    }
    return {};
}

std::string upper_extension(const fs::path& path) { return orvix::upper_ascii(orvix::narrow_path(path.extension())); }

std::vector<std::uint8_t> read_file_start(const fs::path& path, std::size_t n) {
    std::vector<std::uint8_t> bytes;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return bytes;
    }
    // The buffer is cut to gcount() after the read, so a 10-byte file asked for 16 bytes gives 10.
    bytes.resize(n);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace mox
