// sceIoDopen, sceIoDread, sceIoDclose: sorted directory listings, which place every regular file they return in the
// synthetic UMD sector space.
#include "hle/io/dir_listing.h"

#include "base/ascii_case.h"
#include "base/error.h"
#include "base/narrow_path.h"
#include "hle/io/io_diag.h"
#include "hle/io/io_handlers.h"
#include "hle/io/io_state.h"
#include "hle/io/sector_space.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace mox {

namespace fs = std::filesystem;
namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t dirent_mode_directory = 0x1000;
constexpr std::uint32_t dirent_mode_file = 0x2000;
constexpr std::uint32_t dirent_size_offset = 8;
constexpr std::uint32_t dirent_sector_offset = 64;
constexpr std::uint32_t dirent_name_offset = 88;
constexpr std::size_t dirent_name_capacity = 256;

bool name_less(const std::string& a, const std::string& b) {
    // std::string compares char_traits<char>, which orders bytes as unsigned char.
    return a < b;
}

bool is_missing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Whether the listed entry is a directory, links followed: from the listing's own type where it has one.
bool entry_is_directory(const fs::directory_entry& entry) {
    std::error_code ec;
    const bool directory = entry.is_directory(ec);
    if (ec && !is_missing(ec)) {
        throw orvix::Error("sceIoDread: cannot read the type of " + orvix::narrow_path(entry.path()) + ": " +
                           ec.message());
    }
    return directory && !ec;
}

// The host names the path something that is not a directory (links followed).
bool host_reports_non_directory(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

// The name by which the host lists element in parent: the element itself when an entry has exactly that name, else
// the first entry that matches it up to ASCII case, else the element unchanged.
fs::path listed_name(const fs::path& parent, const fs::path& element) {
    const std::string wanted = orvix::narrow_path(element);
    std::optional<fs::path> folded;
    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (name == element) {
            return element;
        }
        if (!folded && orvix::equal_ignoring_ascii_case(orvix::narrow_path(name), wanted)) {
            folded = name;
        }
    }
    return folded.value_or(element);
}

// The directory as the host spells it below the host root. Where file names ignore case the runtime's mapping keeps
// the guest's spelling; listing the host's own names gives every spelling of a directory the same entry paths, and
// so one registration per file.
fs::path host_spelling(const fs::path& root, const fs::path& dir) {
    const fs::path below = dir.lexically_relative(root);
    if (below.empty() || *below.begin() == "..") {
        return dir;
    }
    fs::path spelled = root;
    for (const fs::path& element : below) {
        if (element != ".") {
            spelled /= listed_name(spelled, element);
        }
    }
    return spelled;
}

// The listing of dir without "." and "..", sorted; nothing when the host cannot list it to the end.
std::optional<std::vector<fs::directory_entry>> sorted_listing(const fs::path& dir) {
    std::vector<std::pair<std::string, fs::directory_entry>> named;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        named.emplace_back(upper_file_name(it->path()), *it);
    }
    if (ec) {
        return std::nullopt;
    }
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return name_less(a.first, b.first); });
    std::vector<fs::directory_entry> entries;
    entries.reserve(named.size());
    for (auto& [name, entry] : named) {
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace

std::string upper_file_name(const fs::path& path) {
    const std::string text = orvix::narrow_path(path);
    const std::size_t slash = text.find_last_of("/\\");
    return orvix::upper_ascii(slash == std::string::npos ? text : text.substr(slash + 1));
}

bool dir_entry_less(const fs::directory_entry& a, const fs::directory_entry& b) {
    return name_less(upper_file_name(a.path()), upper_file_name(b.path()));
}

std::string registered_file_key(const fs::path& path) {
    std::error_code ec;
    fs::path canonical = fs::canonical(path, ec);
    if (ec) {
        canonical = fs::absolute(path, ec);
        canonical = (ec ? path : canonical).lexically_normal();
    }
    return orvix::narrow_generic_path(canonical);
}

const RegisteredFile* register_disc_file(IoState& io, const fs::path& path) {
    std::string key = registered_file_key(path);
    if (const auto it = io.registered_files.find(key); it != io.registered_files.end()) {
        return &it->second;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        return nullptr;
    }
    const std::uint64_t sectors = std::max<std::uint64_t>(1, size / umd_sector_size + (size % umd_sector_size != 0));
    if (sectors > 0xFFFFFFFFull - io.next_sector) {
        return nullptr;
    }
    const std::uint32_t first = io.next_sector;
    io.next_sector = static_cast<std::uint32_t>(first + sectors);
    io.sector_index.insert(first, key);
    const auto [it, inserted] = io.registered_files.emplace(std::move(key), RegisteredFile{path, first, size});
    return &it->second;
}

void sceIoDopen(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    IoState& io = *kernel.io_state;
    std::optional<std::vector<fs::directory_entry>> entries;
    try {
        const std::string path = rt.memory.read_c_string(ctx.gpr[reg::a0], io_path_limit);
        const fs::path host = rt.resolve_host_path(path);
        std::error_code ec;
        if (fs::is_directory(host, ec)) {
            entries = sorted_listing(host_spelling(rt.host_root(), host));
        }
    } catch (const std::exception&) {
        entries.reset();
    }
    if (!entries) {
        ctx.gpr[reg::v0] = io_error_no_entry;
        return;
    }
    const std::uint32_t handle = io.next_fd++;
    io.open_dirs.emplace(handle, DirListing{std::move(*entries), 0});
    ctx.gpr[reg::v0] = handle;
}

void sceIoDread(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    IoState& io = *kernel.io_state;
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t buffer = ctx.gpr[reg::a1];
    const auto it = io.open_dirs.find(ctx.gpr[reg::a0]);
    if (it == io.open_dirs.end() || !m.is_valid_range(buffer, sce_io_dirent_size)) {
        ctx.gpr[reg::v0] = io_error_bad_handle;
        return;
    }
    DirListing& listing = it->second;
    if (listing.next_index >= listing.entries.size()) {
        ctx.gpr[reg::v0] = 0;
        return;
    }
    const fs::directory_entry& entry = listing.entries[listing.next_index++];
    m.zero(buffer, sce_io_dirent_size);
    const bool directory = entry_is_directory(entry);
    m.write32(buffer, directory ? dirent_mode_directory : dirent_mode_file);
    const std::string name = upper_file_name(entry.path());
    if (!directory && host_reports_non_directory(entry.path())) {
        if (const RegisteredFile* file = register_disc_file(io, entry.path())) {
            m.write32(buffer + dirent_size_offset, static_cast<std::uint32_t>(file->size));
            m.write32(buffer + dirent_size_offset + 4, static_cast<std::uint32_t>(file->size >> 32));
            m.write32(buffer + dirent_sector_offset, file->first_sector);
            if (io_diag_enabled()) {
                write_io_line("[io] sceIoDread file=" + in_quotes(name) +
                              " sector=" + std::to_string(file->first_sector) + " size=" + std::to_string(file->size));
            }
        }
    }
    m.copy_in(buffer + dirent_name_offset, name.data(), std::min(name.size(), dirent_name_capacity));
    ctx.gpr[reg::v0] = 1;
}

void sceIoDclose(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    IoState& io = *kernel.io_state;
    ctx.gpr[reg::v0] = io.open_dirs.erase(ctx.gpr[reg::a0]) != 0 ? 0 : io_error_bad_handle;
}

} // namespace mox
