// sceIoOpen, sceIoClose, sceIoRead, sceIoWrite, sceIoLseek: guest handles on host file streams and on raw ranges of
// the UMD sector space.
#include "base/narrow_path.h"
#include "hle/io/io_diag.h"
#include "hle/io/io_handlers.h"
#include "hle/io/io_handoff.h"
#include "hle/io/io_state.h"
#include "hle/io/raw_sector_path.h"
#include "hle/io/sector_space.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <ios>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace mox {

namespace fs = std::filesystem;
namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t lseek_quiet_handle = 64; // seeks of this handle write no diagnostic line

// An error code of sceIoLseek, sign-extended to 64 bits.
void set_error64(orvix::AllegrexContext& ctx, std::uint32_t code) {
    ctx.gpr[reg::v0] = code;
    // The high word is all ones, so a guest that tests the 64-bit result for a negative value sees
    // the failure.
    ctx.gpr[reg::v1] = 0xFFFFFFFFu;
}

// The host open mode that bits 0 and 1 of the flags select; the other bits (append, create, truncate, exclusive) are
// ignored.
std::optional<std::ios::openmode> host_open_mode(std::uint32_t flags) {
    // Flags 0x0602 (write, create, truncate) reduce to 2 and open for output. Flags without either
    // access bit give no mode, and the open is refused.
    switch (flags & 3) {
    case 1: return std::ios::in | std::ios::binary;                 // the file must exist
    case 2: return std::ios::out | std::ios::binary;                // created, or truncated to length 0
    case 3: return std::ios::in | std::ios::out | std::ios::binary; // the file must exist; its content stays
    default: return std::nullopt;
    }
}

// A disc never takes writes, and "disc0:" and "umd0:" map onto the user's game dump.
bool writes_to_disc(std::string_view path, std::uint32_t flags) {
    // Bit 1 is set in write-only (2) and in read-write (3), so both are refused on a disc path and
    // only plain reading passes.
    return (flags & 2) != 0 && (path.starts_with("disc0:") || path.starts_with("umd0:"));
}

// Gives a handle of one of two kinds: a host stream when the sector is exactly the first of a
// registered file, otherwise a virtual range over the sector space. It has no error result;
// whatever goes wrong with the host file leads to the virtual range.
std::uint32_t open_raw_range(IoState& io, const RawSectorPath& raw) {
    const bool diag = io_diag_enabled();
    if (const std::string* key = io.sector_index.starting_at(raw.sector)) {
        const auto file = io.registered_files.find(*key);
        if (file != io.registered_files.end()) {
            HostFileStream stream(file->second.host_path, std::ios::in | std::ios::binary);
            if (stream.is_open()) {
                // The number is taken only once the host file is open, so the fall-through below
                // draws its own and none is skipped.
                const std::uint32_t handle = io.next_fd++;
                if (diag) {
                    write_io_line("[io] raw UMD open lbn=" + std::to_string(raw.sector) +
                                  " size=" + std::to_string(raw.size) +
                                  " native=" + in_quotes(orvix::narrow_path(file->second.host_path.filename())));
                }
                io.open_files.emplace(handle, std::move(stream));
                // This entry marks the handle as a raw open. Reads and seeks take the end of the
                // file from it, and the size given in the raw path plays no part here.
                io.raw_file_sizes[handle] = file->second.size;
                return handle;
            }
        }
    }
    const std::uint32_t handle = io.next_fd++;
    // Start and size are in bytes, and position counts from the start of the range, not from
    // sector 0.
    io.virtual_ranges[handle] = VirtualRange{raw.sector * umd_sector_size, raw.size, 0};
    if (diag) {
        write_io_line("[io] virtual UMD range fd=" + std::to_string(handle) + " lbn=" + std::to_string(raw.sector) +
                      " size=" + std::to_string(raw.size) +
                      " disc_size=" + std::to_string(io.next_sector * umd_sector_size));
    }
    return handle;
}

// A directory is never opened as a file, so that both hosts refuse it alike.
std::optional<HostFileStream> open_host_file(const fs::path& host, std::uint32_t flags) {
    const auto mode = host_open_mode(flags);
    std::error_code ec;
    // The flags and the directory check come before the stream is constructed, because opening for
    // output alone would already create or empty the file.
    if (!mode || fs::is_directory(host, ec)) {
        return std::nullopt;
    }
    HostFileStream stream(host, *mode);
    if (!stream.is_open()) {
        return std::nullopt;
    }
    return stream;
}

void read_virtual_range(IoState& io, orvix::Runtime& rt, orvix::AllegrexContext& ctx, VirtualRange& range) {
    const std::uint32_t buffer = ctx.gpr[reg::a1];
    const std::uint32_t n = ctx.gpr[reg::a2];
    orvix::GuestMemory& m = rt.memory;
    // The buffer is checked before the end of the range, so a bad buffer is an error even where
    // nothing is left to read.
    std::uint8_t* out = m.is_valid_range(buffer, n) ? m.host_pointer(buffer, n) : nullptr;
    if (out == nullptr) {
        ctx.gpr[reg::v0] = io_error_bad_handle;
        return;
    }
    // Past this test the position is below the size, so the subtraction that follows cannot wrap.
    if (n == 0 || range.position >= range.size) {
        ctx.gpr[reg::v0] = 0;
        return;
    }
    // With size 5000, position 4096 and a request for 2048 bytes, 904 are wanted.
    const std::uint64_t want = std::min<std::uint64_t>(n, range.size - range.position);
    // A position past the end of the space reads nothing (start + position could otherwise wrap around to sector 0).
    const std::uint64_t offset =
        range.position >= sector_space_end - range.start ? sector_space_end : range.start + range.position;
    const auto delivered = static_cast<std::uint32_t>(read_sector_space(io, offset, want, out));
    // The position moves by what was delivered, not by what was asked for, so after a short
    // delivery the next read continues at the right byte.
    range.position += delivered;
    // The result has to be stored before the hand-off is armed, while ctx still belongs to the
    // calling thread. A read that delivers nothing arms no hand-off.
    ctx.gpr[reg::v0] = delivered;
    if (delivered != 0) {
        arm_io_handoff(ctx, delivered); // the live context may belong to another thread from here on
    }
}

void read_host_stream(IoState& io, orvix::Runtime& rt, orvix::AllegrexContext& ctx, HostFileStream& stream) {
    const std::uint32_t handle = ctx.gpr[reg::a0];
    const std::uint32_t buffer = ctx.gpr[reg::a1];
    std::uint64_t n = ctx.gpr[reg::a2];
    orvix::GuestMemory& m = rt.memory;
    if (!m.is_valid_range(buffer, n)) {
        ctx.gpr[reg::v0] = io_error_bad_handle;
        return;
    }
    if (const auto raw = io.raw_file_sizes.find(handle); raw != io.raw_file_sizes.end()) {
        // An earlier short read leaves the stream in a failed state, in which tellg returns -1;
        // without the reset the handle would look as if it were at its end, even after a seek
        // back.
        stream.clear();
        const std::streamoff q = stream.tellg();
        const std::uint64_t end = raw->second;
        // Cuts the request to the registered size: with end 5000 and position 4096, a request for
        // 2048 becomes 904. An unknown position, or one at or past the end, gives 0.
        n = q < 0 || static_cast<std::uint64_t>(q) >= end ? 0 : std::min(n, end - static_cast<std::uint64_t>(q));
        if (n == 0) {
            ctx.gpr[reg::v0] = 0;
            return;
        }
    }
    std::uint8_t* out = m.host_pointer(buffer, n);
    if (out == nullptr) {
        ctx.gpr[reg::v0] = io_error_bad_handle;
        return;
    }
    stream.clear(); // a read after end of file is attempted again
    stream.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
    // A read that meets the end of the file sets the fail bit but still stores the bytes before
    // it, so the count is the result, not the stream state.
    const auto got = static_cast<std::uint32_t>(stream.gcount());
    if (io_diag_enabled()) {
        write_io_line("[io] sceIoRead fd=" + std::to_string(handle) + " size=" + std::to_string(n) +
                      " read=" + std::to_string(got));
    }
    ctx.gpr[reg::v0] = got;
}

// base + offset, held to 0..size.
std::uint64_t clamped_position(std::uint64_t base, std::int64_t offset, std::uint64_t size) {
    if (offset < 0) {
        // Negating in unsigned arithmetic gives the magnitude even for the lowest 64-bit value,
        // which has no positive signed counterpart.
        const std::uint64_t back = 0 - static_cast<std::uint64_t>(offset);
        return back >= base ? 0 : base - back;
    }
    const auto forward = static_cast<std::uint64_t>(offset);
    // The first test keeps size - forward from wrapping, and the second compares without forming a
    // sum that could overflow. With size 5000 and base 4096, an offset of 500 gives 4596 and one
    // of 2000 gives 5000.
    return forward > size || base > size - forward ? size : base + forward;
}

} // namespace

void sceIoOpen(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    IoState& io = *kernel.io_state;
    const std::string path = rt.memory.read_c_string(ctx.gpr[reg::a0], io_path_limit);
    // Raw sector paths are recognised before any host mapping, and the open flags are not
    // consulted for them.
    if (const auto raw = parse_raw_sector_path(path)) {
        ctx.gpr[reg::v0] = open_raw_range(io, *raw);
        return;
    }
    const std::uint32_t flags = ctx.gpr[reg::a1];
    const fs::path host = rt.resolve_host_path(path);
    std::optional<HostFileStream> stream;
    // A refused disc write leaves the stream empty and so ends in the same "no entry" result as a
    // file that cannot be opened. The test must precede the open, which could truncate the file.
    if (!writes_to_disc(path, flags)) {
        stream = open_host_file(host, flags);
    }
    const bool diag = io_diag_enabled();
    if (!stream) {
        if (diag) {
            write_io_line("[io] sceIoOpen failed psp=" + in_quotes(path) +
                          " native=" + in_quotes(orvix::narrow_path(host)));
        }
        ctx.gpr[reg::v0] = io_error_no_entry;
        return;
    }
    // Files, virtual ranges and directory listings draw from this one counter, so a handle number
    // belongs to just one of their tables.
    const std::uint32_t handle = io.next_fd++;
    if (diag) {
        write_io_line("[io] sceIoOpen fd=" + std::to_string(handle) + " psp=" + in_quotes(path));
    }
    io.open_files.emplace(handle, std::move(*stream));
    ctx.gpr[reg::v0] = handle;
}

void sceIoClose(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    IoState& io = *kernel.io_state;
    const std::uint32_t handle = ctx.gpr[reg::a0];
    // Only raw opens of registered files have an entry here; for other handles the erase does
    // nothing.
    io.raw_file_sizes.erase(handle);
    // A handle is in at most one of the two tables, so stopping at the first successful erase
    // misses nothing. Closing the same handle twice gives the bad-handle error the second time.
    const bool closed = io.virtual_ranges.erase(handle) != 0 || io.open_files.erase(handle) != 0;
    ctx.gpr[reg::v0] = closed ? 0 : io_error_bad_handle;
}

void sceIoRead(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    IoState& io = *kernel.io_state;
    const std::uint32_t handle = ctx.gpr[reg::a0];
    // The table that holds the handle decides how it is read. A directory handle is in neither
    // table and ends in the error below.
    if (const auto range = io.virtual_ranges.find(handle); range != io.virtual_ranges.end()) {
        read_virtual_range(io, rt, ctx, range->second);
        return;
    }
    if (const auto file = io.open_files.find(handle); file != io.open_files.end()) {
        read_host_stream(io, rt, ctx, file->second);
        return;
    }
    ctx.gpr[reg::v0] = io_error_bad_handle;
}

void sceIoWrite(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    IoState& io = *kernel.io_state;
    const std::uint32_t buffer = ctx.gpr[reg::a1];
    const std::uint32_t n = ctx.gpr[reg::a2];
    orvix::GuestMemory& m = rt.memory;
    const auto file = io.open_files.find(ctx.gpr[reg::a0]);
    // One null pointer stands for an unknown handle and for an unusable buffer. Virtual ranges are
    // not in open_files, so writing to one fails here as well.
    const std::uint8_t* data =
        file != io.open_files.end() && m.is_valid_range(buffer, n) ? m.host_pointer(buffer, n) : nullptr;
    if (data == nullptr) {
        ctx.gpr[reg::v0] = io_error_bad_handle;
        return;
    }
    HostFileStream& stream = file->second;
    // Without the reset, an error left by an earlier call would make the write do nothing.
    stream.clear();
    stream.write(reinterpret_cast<const char*>(data), n);
    stream.flush(); // other readers of the file see the bytes, and a failure shows at this call
    // The result is all or nothing: n when the write and the flush both succeeded, otherwise 0.
    // Raw opens are read-only streams, so a non-empty write to one gives 0.
    ctx.gpr[reg::v0] = stream ? n : 0;
}

void sceIoLseek(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    IoState& io = *kernel.io_state;
    const std::uint32_t handle = ctx.gpr[reg::a0];
    // The 64-bit offset arrives as a register pair, low word in a2 and high word in a3, which
    // leaves a1 unused and puts whence in t0. An offset of -16 comes as 0xFFFFFFF0 and 0xFFFFFFFF.
    const auto offset =
        static_cast<std::int64_t>((std::uint64_t{ctx.gpr[reg::a3]} << 32) | std::uint64_t{ctx.gpr[reg::a2]});
    const std::uint32_t whence = ctx.gpr[reg::t0];

    if (const auto r = io.virtual_ranges.find(handle); r != io.virtual_ranges.end() && whence <= 2) {
        VirtualRange& range = r->second;
        const std::uint64_t base = whence == 0 ? 0 : whence == 1 ? range.position : range.size;
        // Seeks in a virtual range never fail: a target outside the range stops at 0 or at its
        // size, which keeps the position within 0..size for the next read.
        range.position = clamped_position(base, offset, range.size);
        set_result64(ctx, range.position);
        return;
    }
    const auto file = io.open_files.find(handle);
    if (file == io.open_files.end() || whence > 2) {
        set_error64(ctx, io_error_bad_handle);
        return;
    }
    HostFileStream& stream = file->second;
    stream.clear();
    std::filebuf& buffer = *stream.rdbuf();
    constexpr std::ios::openmode both = std::ios::in | std::ios::out;
    const auto raw = io.raw_file_sizes.find(handle);
    std::streamoff position = -1;
    if (raw == io.raw_file_sizes.end()) {
        const std::ios::seekdir dir = whence == 0 ? std::ios::beg : whence == 1 ? std::ios::cur : std::ios::end;
        // Ordinary files are not clamped; a target before the start makes the host seek fail and
        // is reported as an invalid argument.
        position = buffer.pubseekoff(offset, dir, both);
    } else {
        // Raw opens of a registered file end at its registered size, not at the host file's end.
        std::uint64_t target = static_cast<std::uint64_t>(offset);
        if (whence == 1) {
            target += static_cast<std::uint64_t>(static_cast<std::int64_t>(buffer.pubseekoff(0, std::ios::cur, both)));
        } else if (whence == 2) {
            // Unsigned addition wraps, so negative offsets work: a registered size of 5000 and an
            // offset of -100 give 4900.
            target += raw->second;
        }
        // A target past the registered size is accepted here; a later read finds the position
        // beyond the end and returns 0.
        position = buffer.pubseekoff(static_cast<std::streamoff>(target), std::ios::beg, both);
    }
    if (position < 0) {
        set_error64(ctx, io_error_invalid_argument);
        return;
    }
    set_result64(ctx, static_cast<std::uint64_t>(position));
    if (handle != lseek_quiet_handle && io_diag_enabled()) {
        write_io_line("[io] sceIoLseek fd=" + std::to_string(handle) + " off=" + std::to_string(offset) +
                      " whence=" + std::to_string(whence) + " -> " + std::to_string(position) +
                      (raw != io.raw_file_sizes.end() ? " (raw)" : ""));
    }
}

} // namespace mox
