// sceMpeg: the ring buffer and its callback, handles, the PSMF header and the movie's source, stream registration.
#include "base/env_switch.h"
#include "base/format_hex.h"
#include "base/narrow_path.h"
#include "hle/kernel/thread_frames.h"
#include "hle/media/mpeg_handlers.h"
#include "hle/media/mpeg_source.h"
#include "hle/media/mpeg_support.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace mox {

namespace reg = orvix::reg;
using orvix::AllegrexContext;
using orvix::Runtime;

namespace {

// Words of the guest ring buffer record.
constexpr std::uint32_t ring_packets = 0;
constexpr std::uint32_t ring_write_position = 8;
// Packets in use; sceMpegRingbufferAvailableSize subtracts this from the packet total.
constexpr std::uint32_t ring_filled = 12;
constexpr std::uint32_t ring_packet_size = 16;
constexpr std::uint32_t ring_data = 20;
constexpr std::uint32_t ring_callback = 24;
constexpr std::uint32_t ring_callback_argument = 28;
constexpr std::uint32_t ring_data_end = 32;
// Linked by sceMpegCreate and cleared by sceMpegRingbufferDestruct; it holds the address of the
// handle word, not the handle itself.
constexpr std::uint32_t ring_handle = 40;
constexpr std::uint32_t ring_gp = 44;

// The handle area in the work area.
constexpr std::uint32_t handle_offset = 48;
constexpr std::uint32_t handle_area_bytes = 24;

std::uint32_t next_stream_id = 1; // process-wide, never reset

std::int32_t signed_word(const orvix::GuestMemory& m, std::uint32_t address) {
    return static_cast<std::int32_t>(m.read32_checked(address));
}

// The 2,048 header bytes at address, parsed.
std::optional<PsmfHeader> guest_psmf_header(const Runtime& rt, std::uint32_t address) {
    // The range is not checked here; both callers validate psmf_header_bytes at the address first.
    std::array<std::uint8_t, psmf_header_bytes> bytes{};
    rt.memory.copy_out(address, bytes.data(), bytes.size());
    return parse_psmf_header(bytes.data(), bytes.size());
}

// Stream position, size and times identify a movie; the picture size is not compared.
bool same_movie(const PsmfHeader& a, const PsmfHeader& b) {
    return a.stream_offset == b.stream_offset && a.stream_size == b.stream_size && a.start_time == b.start_time &&
           a.end_time == b.end_time;
}

// Clearing the counters makes the next movie's timestamps start from zero, and the emptied path
// lets the caller search again. Registered streams and elementary-stream buffers belong to the
// handle and stay.
void forget_movie(MpegState& state) {
    close_video_decoder(state.video);
    close_pmf_audio_decoder(state.movie_audio);
    state.source_path.clear();
    state.audio_source_path.clear();
    state.avc_au_count = 0;
    state.atrac_au_count = 0;
}

} // namespace

bool mpeg_diag() { return orvix::env_present("MOX_MPEG_DIAG"); }

void sceMpegRingbufferQueryMemSize(Runtime&, AllegrexContext& ctx) {
    const auto packets = static_cast<std::int32_t>(ctx.gpr[reg::a0]);
    // The count is read as signed only to reject negative values; 100 packets ask for 215,200
    // bytes.
    ctx.gpr[reg::v0] = packets < 0 ? mpeg_error_bad_value : ctx.gpr[reg::a0] * mpeg_ring_bytes_per_packet;
}

void sceMpegQueryMemSize(Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = mpeg_work_area_bytes; }

void sceMpegRingbufferConstruct(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t ring = ctx.gpr[reg::a0];
    const auto packets = static_cast<std::int32_t>(ctx.gpr[reg::a1]);
    const std::uint32_t data = ctx.gpr[reg::a2];
    const std::uint32_t size = ctx.gpr[reg::a3];
    orvix::GuestMemory& m = rt.memory;
    if (packets < 0 || !m.is_valid_range(ring, mpeg_ring_record_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_address;
        return;
    }
    const std::uint64_t count = static_cast<std::uint64_t>(packets);
    // The guest must supply 2,152 bytes per packet although only 2,048 of each hold data: 10
    // packets need a size of 21,520 and a valid range of 20,480. The 64-bit count keeps the
    // products from wrapping.
    if (size < count * mpeg_ring_bytes_per_packet || !m.is_valid_range(data, count * mpeg_packet_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    // Zeroing the whole record also resets the write position, the filled count and the handle
    // link, which are not written below.
    m.zero(ring, mpeg_ring_record_bytes);
    m.write32_checked(ring + ring_packets, static_cast<std::uint32_t>(packets));
    m.write32_checked(ring + ring_packet_size, mpeg_packet_bytes);
    m.write32_checked(ring + ring_data, data);
    m.write32_checked(ring + ring_callback, ctx.gpr[reg::t0]);
    m.write32_checked(ring + ring_callback_argument, ctx.gpr[reg::t1]);
    m.write32_checked(ring + ring_data_end, data + static_cast<std::uint32_t>(packets) * mpeg_packet_bytes);
    m.write32_checked(ring + ring_gp, ctx.gpr[reg::gp]);
    ctx.gpr[reg::v0] = 0;
}

void sceMpegRingbufferDestruct(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t ring = ctx.gpr[reg::a0];
    // A null or invalid record is ignored and still answers success. The rest of the record and
    // the packet data stay as they are.
    if (ring != 0 && rt.memory.is_valid_range(ring, mpeg_ring_record_bytes)) {
        rt.memory.write32_checked(ring + ring_filled, 0);
        rt.memory.write32_checked(ring + ring_handle, 0);
    }
    ctx.gpr[reg::v0] = 0;
}

void sceMpegRingbufferAvailableSize(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t ring = ctx.gpr[reg::a0];
    if (!rt.memory.is_valid_range(ring, mpeg_ring_record_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_address;
        return;
    }
    // The subtraction is done in 64 bits because the guest can put any value in either word. 10
    // packets with 4 filled leave 6, and more filled than exist gives 0.
    const std::int64_t free_packets =
        std::int64_t{signed_word(rt.memory, ring + ring_packets)} - signed_word(rt.memory, ring + ring_filled);
    ctx.gpr[reg::v0] = free_packets < 1 ? 0 : static_cast<std::uint32_t>(free_packets);
}

// On success this does not finish the call itself: it redirects the thread into the guest's
// callback, which supplies the packets. The filled count and write position are not changed here.
void sceMpegRingbufferPut(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t ring = ctx.gpr[reg::a0];
    const orvix::GuestMemory& m = rt.memory;
    if (!m.is_valid_range(ring, mpeg_ring_record_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    // Signed and in 64 bits: the words are the guest's and may hold anything.
    const std::int64_t packets = signed_word(m, ring + ring_packets);
    const std::int64_t filled = signed_word(m, ring + ring_filled);
    const std::int64_t write_position = signed_word(m, ring + ring_write_position);
    const std::uint32_t data = m.read32_checked(ring + ring_data);
    const std::uint32_t callback = m.read32_checked(ring + ring_callback);
    const std::uint32_t argument = m.read32_checked(ring + ring_callback_argument);
    if (packets <= 0 || callback == 0) {
        ctx.gpr[reg::v0] = mpeg_error_bad_setup;
        return;
    }
    // The request is the smallest of both arguments and the free packets. With 10 packets, 2
    // filled, write position 7 and 8 asked for, desired is 8, but room is 3, so the callback is
    // asked for 3.
    const std::int64_t desired = std::min({std::int64_t{static_cast<std::int32_t>(ctx.gpr[reg::a1])},
                                           std::int64_t{static_cast<std::int32_t>(ctx.gpr[reg::a2])},
                                           std::max<std::int64_t>(packets - filled, 0)});
    const std::int64_t room = packets - write_position; // one callback never writes across the ring's end
    // A negative request ends here as well. A thread that already has a frame gets 0 instead of a
    // second, nested callback.
    if (desired < 1 || room < 1 || current_thread_has_frame()) {
        ctx.gpr[reg::v0] = 0;
        return;
    }
    const auto count = static_cast<std::uint32_t>(std::min(desired, room));

    ThreadFrame frame;
    // The caller's registers must be copied before they are replaced with the callback's arguments
    // below. The saved pc is the caller's return address, so restoring this context continues
    // behind the call to this function.
    frame.context = ctx;
    frame.context.gpr[reg::v0] = 0;
    frame.context.pc = ctx.gpr[reg::ra];
    frame.kind = FrameKind::MpegRingFrame;
    // The ring travels with the frame because a0, which held it, is about to be overwritten.
    frame.ring_address = ring;
    kernel.thread_frames[kernel.current_uid].push_back(frame);

    // The callback gets the address of the first packet to fill, the packet count and the guest's
    // own argument. Write position 7 lies 14,336 bytes into the data.
    ctx.gpr[reg::a0] = data + static_cast<std::uint32_t>(write_position) * mpeg_packet_bytes;
    ctx.gpr[reg::a1] = count;
    ctx.gpr[reg::a2] = argument;
    // With this return address the callback comes back to the emulator's own return point and not
    // straight into the game's code.
    ctx.gpr[reg::ra] = callback_return_address;
    ctx.pc = callback;
    if (mpeg_diag()) {
        std::fprintf(stderr, "[mpeg] ring put callback=%s desired=%u\n", orvix::format_hex32(callback).c_str(), count);
    }
}

void sceMpegCreate(Runtime& rt, AllegrexContext& ctx) {
    // This switch makes every creation fail before any guest memory is touched.
    if (orvix::env_present("MOX_SKIP_MPEG")) {
        ctx.gpr[reg::v0] = mpeg_error_skipped;
        return;
    }
    const std::uint32_t handle_word = ctx.gpr[reg::a0];
    const std::uint32_t work = ctx.gpr[reg::a1];
    const std::uint32_t work_size = ctx.gpr[reg::a2];
    const std::uint32_t ring = ctx.gpr[reg::a3];
    orvix::GuestMemory& m = rt.memory;
    if (work_size < mpeg_work_area_bytes || !m.is_valid_range(handle_word, 4) || !m.is_valid_range(work, work_size) ||
        !m.is_valid_range(ring, mpeg_ring_record_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    // The handle is an address 48 bytes into the work area. Host state is stored under the address
    // of the word that holds it, which is what later calls pass in a0.
    const std::uint32_t handle = work + handle_offset;
    if (!m.is_valid_range(handle, handle_area_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_address;
        return;
    }
    m.write32_checked(handle_word, handle);
    // The 12 bytes are two terminated strings of 8 and 4. The literal is split because an octal
    // escape takes up to three digits, so joined together the zero and the first two digits of 001
    // would become one character.
    m.copy_in(handle,
              "LIBMPEG\0"
              "001\0",
              12);
    m.write32_checked(handle + 12, 0xFFFFFFFF);
    m.write32_checked(handle + 16, ring);
    // The end address is copied from the ring record, so the ring has to be constructed before the
    // handle is created.
    m.write32_checked(handle + 20, m.read32_checked(ring + ring_data_end));
    m.write32_checked(ring + ring_handle, handle_word);

    // Erasing first gives a reused handle word a fresh state; otherwise old decoders, counters and
    // streams would carry over into the new handle.
    kernel.mpeg_handles.erase(handle_word);
    MpegState& state = kernel.mpeg_handles[handle_word];
    state.ring_address = ring;
    ctx.gpr[reg::v0] = 0;
}

void sceMpegDelete(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t handle_word = ctx.gpr[reg::a0];
    if (handle_word == 0 || !rt.memory.is_valid_range(handle_word, 4)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_address;
        return;
    }
    // Erasing an address without a handle does nothing and still answers success.
    kernel.mpeg_handles.erase(handle_word); // its decoders go with it
    ctx.gpr[reg::v0] = 0;
}

void sceMpegQueryStreamOffset(Runtime& rt, AllegrexContext& ctx) {
    MpegState* state = find_mpeg_state(ctx.gpr[reg::a0]);
    const std::uint32_t buffer = ctx.gpr[reg::a1];
    const std::uint32_t out = ctx.gpr[reg::a2];
    orvix::GuestMemory& m = rt.memory;
    if (state == nullptr || !m.is_valid_range(buffer, psmf_header_bytes) || !m.is_valid_range(out, 4)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    const std::optional<PsmfHeader> header = guest_psmf_header(rt, buffer);
    // The stream has to start on a packet boundary behind the header: 2,048 passes, while 0 and
    // 3,000 are refused. A refused header leaves the handle's state unchanged.
    if (!header || header->stream_offset == 0 || header->stream_offset % mpeg_packet_bytes != 0) {
        m.write32_checked(out, 0);
        ctx.gpr[reg::v0] = mpeg_error_bad_setup;
        return;
    }
    // Asking again about the same movie keeps its decoders and counters running. This must happen
    // before the new header is stored, since it compares against the old one, and before the
    // search, which runs only when the path is empty.
    if (state->header_known && !same_movie(state->header, *header)) {
        forget_movie(*state);
    }
    state->header = *header;
    state->header_known = true;
    if (state->source_path.empty()) {
        // Registered files are tried before the disc. If neither has the movie the call still
        // succeeds and the next query searches again; until then pictures report none and sound is
        // silent.
        state->source_path = find_pmf_in_registered_files(*header);
        if (state->source_path.empty()) {
            state->source_path = find_pmf_on_disc(rt, *header);
        }
    }
    if (mpeg_diag()) {
        std::fprintf(stderr, "[mpeg] header %ux%u offset=%u size=%u source=\"%s\"\n", header->width, header->height,
                     header->stream_offset, header->stream_size, orvix::narrow_path(state->source_path).c_str());
    }
    m.write32_checked(out, header->stream_offset);
    ctx.gpr[reg::v0] = 0;
}

// There is no handle argument, so nothing is remembered and the movie's source is not looked up.
// Unlike the offset query, a stream offset of 0 is accepted here.
void sceMpegQueryStreamSize(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t buffer = ctx.gpr[reg::a0];
    const std::uint32_t out = ctx.gpr[reg::a1];
    orvix::GuestMemory& m = rt.memory;
    if (!m.is_valid_range(buffer, psmf_header_bytes) || !m.is_valid_range(out, 4)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    const std::optional<PsmfHeader> header = guest_psmf_header(rt, buffer);
    if (!header || header->stream_offset % mpeg_packet_bytes != 0) {
        m.write32_checked(out, 0);
        ctx.gpr[reg::v0] = mpeg_error_bad_setup;
        return;
    }
    m.write32_checked(out, header->stream_size);
    ctx.gpr[reg::v0] = 0;
}

void sceMpegRegistStream(Runtime&, AllegrexContext& ctx) {
    MpegState* state = find_mpeg_state(ctx.gpr[reg::a0]);
    if (state == nullptr) {
        ctx.gpr[reg::v0] = mpeg_error_bad_setup;
        return;
    }
    // Ids come from one counter for all handles, so an id from one handle is not found in
    // another's table.
    const std::uint32_t id = next_stream_id++;
    state->streams[id] = MpegStreamEntry{ctx.gpr[reg::a1], ctx.gpr[reg::a2]};
    ctx.gpr[reg::v0] = id;
}

void sceMpegUnRegistStream(Runtime&, AllegrexContext& ctx) {
    MpegState* state = find_mpeg_state(ctx.gpr[reg::a0]);
    // Erasing reports how many entries went, so an unknown id, or one already removed, gives the
    // error.
    ctx.gpr[reg::v0] = state != nullptr && state->streams.erase(ctx.gpr[reg::a1]) != 0 ? 0 : mpeg_error_bad_setup;
}

// Only the handle is checked: the ring buffer, the counters and the decoders keep their positions.
void sceMpegFlushAllStream(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[reg::v0] = find_mpeg_state(ctx.gpr[reg::a0]) != nullptr ? 0 : mpeg_error_bad_setup;
}

} // namespace mox
