// Mode 8: the free space of the host volume and the space a save takes, in PSP clusters of 32 KiB.
#include "hle/io/savedata.h"
#include "hle/io/savedata_block.h"
#include "hle/io/savedata_host_files.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <string>

namespace mox {

namespace fs = std::filesystem;

namespace {

// This is 2 to the power of 15, which the shifts by 15 below depend on; change them together.
constexpr std::uint32_t cluster_size = 32768;
constexpr std::uint64_t fallback_free_bytes = 0x20000000; // when the host cannot tell
// The longest text, "99999KB", takes 7 characters and a zero byte, exactly size_text_length.
constexpr std::uint64_t size_text_limit = 99999;

// Values too large for a 32-bit field stick at its maximum instead of wrapping to a small number.
std::uint32_t limited(std::uint64_t value) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, 0xFFFFFFFFu));
}

// The bytes available to the program on the save root's volume.
std::uint64_t free_bytes(const fs::path& root) {
    std::error_code ec;
    // The root is created first so that a first run has a path to query. An error here is
    // overwritten by the query below, which alone decides on the fallback.
    fs::create_directories(root, ec);
    const fs::space_info space = fs::space(root, ec);
    return ec ? fallback_free_bytes : static_cast<std::uint64_t>(space.available);
}

// The sizes of the regular files directly inside dir; 0 when it is no folder.
std::uint64_t used_bytes(const fs::path& dir) {
    std::error_code ec;
    const fs::file_status folder = fs::status(dir, ec);
    if (ec && !is_missing_path_error(ec)) {
        raise_file_system_error("status", dir, ec);
    }
    if (ec || !fs::is_directory(folder)) {
        return 0;
    }
    fs::directory_iterator it(dir, ec);
    std::uint64_t total = 0;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entry_ec;
        const fs::file_status status = it->status(entry_ec);
        if (entry_ec && !is_missing_path_error(entry_ec)) {
            raise_file_system_error("directory_entry::status", it->path(), entry_ec);
        }
        // Subfolders are not descended into, and an entry that has vanished adds nothing. The
        // status follows links, so a link to a regular file counts with its target's size.
        if (entry_ec || !fs::is_regular_file(status)) {
            continue;
        }
        const std::uintmax_t size = fs::file_size(it->path(), entry_ec);
        if (entry_ec && !is_missing_path_error(entry_ec)) {
            raise_file_system_error("file_size", it->path(), entry_ec);
        }
        total += entry_ec ? 0 : static_cast<std::uint64_t>(size);
    }
    // An error from opening or stepping through the folder ends the loop above and is raised here,
    // so a partial total is not returned.
    if (ec) {
        raise_file_system_error("directory_iterator::directory_iterator", dir, ec);
    }
    return total;
}

} // namespace

void format_size_kb(orvix::Runtime& rt, std::uint32_t address, std::uint64_t kilobytes) {
    const std::string text = kilobytes > size_text_limit ? "99999KB" : std::to_string(kilobytes) + "KB";
    // The caller must have checked that 8 bytes are valid at address. Clearing them first leaves
    // zeros behind a short text such as "33KB".
    rt.memory.zero(address, size_text_length);
    rt.memory.copy_in(address, text.c_str(), text.size() + 1);
}

std::uint32_t report_savedata_sizes(orvix::Runtime& rt, std::uint32_t param) {
    orvix::GuestMemory& m = rt.memory;
    const std::uint64_t available = free_bytes(savedata_root(rt));
    const SavedataPaths paths = savedata_paths(rt, param);
    // Without a usable folder name dir may be the save root or lie above it, so the save counts as
    // empty instead.
    const std::uint64_t used = paths.dir_inside ? used_bytes(paths.dir) : 0;

    // The total is rounded up once, not file by file. For 32,769 bytes this gives 2 clusters and
    // 33 KB, and the clusters come to 64 KB.
    const std::uint32_t used_clusters = limited((used + cluster_size - 1) >> 15);
    const std::uint32_t used_kb = limited((used + 1023) >> 10);
    // The product is taken in 64 bits because used_clusters can be as large as 0xFFFFFFFF.
    const std::uint32_t used_cluster_kb = limited(std::uint64_t{used_clusters} * 32);
    const auto valid = [&](std::uint32_t address, std::uint32_t size) { return m.is_valid_range(address, size); };

    // Each of the three reports is optional and skipped when its address is 0. They are written in
    // turn, so an invalid later address leaves the earlier reports filled in.
    if (const std::uint32_t free = m.read32_checked(param + savedata_free_report_offset); free != 0) {
        if (!valid(free, free_report_size)) {
            return savedata_sizes_bad_params;
        }
        // Free space is rounded down, unlike used space. The fallback of 0x20000000 bytes gives
        // 16,384 clusters and 524,288 KB, which the text shows as "99999KB".
        const std::uint32_t free_kb = limited(available >> 10);
        m.write32_checked(free + 0, cluster_size);
        m.write32_checked(free + 4, limited(available >> 15));
        m.write32_checked(free + 8, free_kb);
        format_size_kb(rt, free + 12, free_kb);
    }
    if (const std::uint32_t report = m.read32_checked(param + savedata_size_report_offset); report != 0) {
        if (!valid(report, size_report_size)) {
            return savedata_sizes_bad_params;
        }
        // Sized for the longer of the two names, it serves both copies in turn.
        std::uint8_t names[savedata_save_name_length];
        // The game name fills 13 of the 16 bytes before the save name; clearing the report leaves
        // zeros in the gap.
        m.zero(report, size_report_size);
        // The names are copied as the guest wrote them, without the cleaning that the host path
        // gets.
        m.copy_out(param + savedata_game_name_offset, names, savedata_game_name_length);
        m.copy_in(report + 0, names, savedata_game_name_length);
        m.copy_out(param + savedata_save_name_offset, names, savedata_save_name_length);
        m.copy_in(report + 16, names, savedata_save_name_length);
        m.write32_checked(report + 36, used_clusters);
        m.write32_checked(report + 40, used_kb);
        format_size_kb(rt, report + 44, used_kb);
        m.write32_checked(report + 52, used_cluster_kb);
        format_size_kb(rt, report + 56, used_cluster_kb);
    }
    if (const std::uint32_t report = m.read32_checked(param + savedata_used_report_offset); report != 0) {
        if (!valid(report, used_report_size)) {
            return savedata_sizes_bad_params;
        }
        // These are the figures of the size report without the names; the last text, 8 bytes from
        // offset 20, ends the 28-byte report.
        m.write32_checked(report + 0, used_clusters);
        m.write32_checked(report + 4, used_kb);
        format_size_kb(rt, report + 8, used_kb);
        m.write32_checked(report + 16, used_cluster_kb);
        format_size_kb(rt, report + 20, used_cluster_kb);
    }
    return 0;
}

} // namespace mox
