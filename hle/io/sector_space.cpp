/*
 * Serves byte reads from a disc address space in which registered host files lie at their first
 * sectors. A read is split at the borders of files and gaps: file parts come from the host, and
 * gaps are zeros. The result is the number of bytes covered before the end or the first obstacle,
 * and the buffer beyond that point is zero unless a read delivered bytes there. Shared counters
 * record how the bytes were obtained, and a shared flag limits the movie notice to one.
 */
#include "hle/io/sector_space.h"

#include "base/env_switch.h"
#include "base/narrow_path.h"
#include "hle/io/io_diag.h"
#include "hle/io/io_state.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

namespace mox {

namespace {

// MOX_SKIP_MOVIES (any value, looked up at every check) keeps the bytes of MOVIES/*.PMF out of raw reads, spelled
// exactly so.
bool movie_suppressed(const RegisteredFile& file) {
    if (!orvix::env_present("MOX_SKIP_MOVIES")) {
        return false;
    }
    const std::filesystem::path& p = file.host_path;
    return p.extension() == ".PMF" && p.parent_path().filename() == "MOVIES";
}

void print_movie_notice(const RegisteredFile& file) {
    // One flag serves all movies, so the notice names just the first one suppressed.
    if (movie_notice_printed) {
        return;
    }
    movie_notice_printed = true;
    write_io_line("[io] suppressing movie sectors for " + in_quotes(orvix::narrow_path(file.host_path.filename())));
}

// Reads length bytes of file from offset into out; the bytes actually read (0 when the file cannot be opened).
std::uint64_t read_host_bytes(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                              std::uint8_t* out, bool& opened) {
    std::ifstream in(path, std::ios::binary);
    // The caller needs this apart from the byte count: a file that does not open ends the read
    // without being counted as a short read.
    opened = in.is_open();
    if (!opened) {
        return 0;
    }
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in) {
        return 0;
    }
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(length));
    return static_cast<std::uint64_t>(in.gcount());
}

} // namespace

std::uint64_t read_sector_space(IoState& io, std::uint64_t offset, std::uint64_t count, std::uint8_t* destination) {
    // Clearing the whole buffer first means that gaps need no writing below and that an early stop
    // leaves zeros in the rest.
    std::memset(destination, 0, count);
    std::uint64_t k = 0;
    while (k < count) {
        const std::uint64_t a = offset + k;
        // The first test catches offset + k wrapping past 64 bits.
        if (a < offset || a >= sector_space_end) {
            break;
        }
        const auto sector = static_cast<std::uint32_t>(a / umd_sector_size);
        const DiscSectorMap::Neighbours near = io.sector_index.around(sector);
        const RegisteredFile* file = nullptr;
        if (near.key != nullptr) {
            const auto it = io.registered_files.find(*near.key);
            // A key without a registered file leaves file null, and the address is then treated as
            // a gap.
            if (it != io.registered_files.end()) {
                file = &it->second;
            }
        }
        const std::uint64_t file_start = file != nullptr ? file->first_sector * umd_sector_size : 0;
        // The size is in bytes, so the rest of a file's last sector fails this test and is
        // zero-filled below.
        if (file != nullptr && a < file_start + file->size) {
            if (movie_suppressed(*file)) {
                print_movie_notice(*file);
                // Bytes gathered before the movie still count; a read that starts inside it
                // returns 0.
                break;
            }
            const std::uint64_t o = a - file_start;
            // The part stops at the end of the file or of the request, whichever comes first. It
            // is at least 1 byte here, so the loop moves on or breaks.
            const std::uint64_t m = std::min(file->size - o, count - k);
            bool opened = false;
            const std::uint64_t got = read_host_bytes(file->host_path, o, m, destination + k, opened);
            if (!opened) {
                break;
            }
            k += got;
            disc_read_stats.from_files += got;
            // The file on the host is shorter than its registered size; the read ends here instead
            // of filling the difference with zeros and going on.
            if (got < m) {
                disc_read_stats.short_reads += 1;
                break;
            }
            continue;
        }
        // The gap runs to the start of the next file, or without one to the end of the request.
        const std::uint64_t limit =
            near.next_start ? *near.next_start * umd_sector_size : std::numeric_limits<std::uint64_t>::max();
        const std::uint64_t fill = std::min(count - k, limit - a);
        // The bytes are already zero from the memset, so just the counters and the position move.
        disc_read_stats.zero_filled += fill;
        disc_read_stats.zero_fill_events += 1;
        k += fill;
    }
    return k;
}

} // namespace mox
