// sceAtrac3plus: set-up and release of an id, the guest buffer's bookkeeping, decoding and play position.
#include "hle/media/atrac_handlers.h"

#include "base/format_hex.h"
#include "base/narrow_path.h"
#include "hle/kernel/kernel_state.h"
#include "hle/media/atrac_riff.h"
#include "hle/media/atrac_support.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

namespace mox {

namespace reg = orvix::reg;
using orvix::AllegrexContext;
using orvix::Runtime;

namespace {

constexpr std::size_t source_compare_bytes = 256;
// One sample covers both channels. Output sizes are computed with this figure whatever number of
// channels the slot records.
constexpr std::uint32_t bytes_per_stereo_sample = 4;

// Decoded PCM passes through here; it grows to the largest request (one frame) and lives for the run.
std::vector<std::uint8_t>& decode_scratch() {
    static std::vector<std::uint8_t> scratch;
    return scratch;
}

// Differences are formed in 64 bits and cut off here: 100 - 150 gives 0, where 32-bit unsigned
// arithmetic would give 4,294,967,246.
std::uint32_t clamp_u32(std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFFFFFF));
}

void print_setup_line(std::uint32_t id, std::uint32_t buffer, std::uint32_t read, std::uint32_t capacity,
                      const AtracSlot& slot) {
    std::fprintf(stderr,
                 "[atrac] set-halfway id=%u buffer=%s read=%u capacity=%u file=%u frame=%u rate=%u channels=%u "
                 "samples=%u source=\"%s\"\n",
                 id, orvix::format_hex32(buffer).c_str(), read, capacity, slot.file_size, unsigned{slot.frame_bytes},
                 slot.sampling_rate, unsigned{slot.channels}, slot.total_samples,
                 orvix::narrow_path(slot.source_path).c_str());
}

// Jumps back to the loop start and reopens the decoder there; true when it reopened.
bool take_loop(AtracSlot& slot) {
    // Only a positive count is used up: 2 allows two jumps back. A negative count would stay as it
    // is and loop without end.
    if (slot.loop_count > 0) {
        slot.loop_count -= 1;
    }
    // The position is moved before the reopening, because open_atrac_decoder gets nothing but the
    // slot to tell it where to start.
    slot.position = static_cast<std::uint32_t>(slot.loop_start);
    close_audio_decoder(slot.decoder);
    return open_atrac_decoder(slot);
}

// Must hold before take_loop is called: a negative loop_start means there is no loop, and the cast
// in take_loop would turn -1 into a huge position.
bool loop_pending(const AtracSlot& slot) { return slot.loop_count != 0 && slot.loop_start >= 0; }

// Writes the words that are asked for (address not 0).
void write_outputs(Runtime& rt, std::uint32_t samples_at, std::uint32_t samples, std::uint32_t end_at,
                   std::uint32_t end, std::uint32_t remain_at, std::uint32_t remain) {
    orvix::GuestMemory& m = rt.memory;
    if (samples_at != 0) {
        m.write32_checked(samples_at, samples);
    }
    if (end_at != 0) {
        m.write32_checked(end_at, end);
    }
    if (remain_at != 0) {
        m.write32_checked(remain_at, remain);
    }
}

} // namespace

void sceAtracSetHalfwayBufferAndGetID(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t buffer = ctx.gpr[reg::a0];
    const std::uint32_t read = ctx.gpr[reg::a1];
    const std::uint32_t capacity = ctx.gpr[reg::a2];
    // A read equal to the capacity is accepted; it just fills the buffer.
    if (read > capacity) {
        atrac_fail(ctx, atrac_error_too_much_data, "set-halfway size");
        return;
    }
    // 12 bytes are what the opening of a RIFF file takes: tag, size and form type.
    if (read < 12 || !rt.memory.is_valid_range(buffer, read)) {
        atrac_fail(ctx, atrac_error_bad_data, "set-halfway buffer");
        return;
    }
    // The header parser and the source search both work on this host copy, not on guest memory.
    std::vector<std::uint8_t> bytes(read);
    rt.memory.copy_out(buffer, bytes.data(), read);
    const std::optional<AtracRiffHeader> header = parse_atrac_riff(bytes.data(), bytes.size());
    if (!header) {
        atrac_fail(ctx, atrac_error_bad_data, "set-halfway header");
        return;
    }
    // The id is the index of the first free slot. The search comes after the header test, so a
    // rejected file takes no id.
    std::uint32_t id = 0;
    while (id < atrac_slot_count && kernel.atrac_slots[id].in_use) {
        ++id;
    }
    if (id == atrac_slot_count) {
        atrac_fail(ctx, atrac_error_no_free_id, "set-halfway no free id");
        return;
    }

    AtracSlot& slot = kernel.atrac_slots[id];
    // The reset comes before in_use is set, since sceAtracReleaseAtracID frees a slot with this
    // same call.
    reset_atrac_slot(slot);
    slot.in_use = true;
    slot.codec_tag = header->format_tag;
    slot.channels = header->channels;
    slot.sampling_rate = header->sample_rate;
    slot.byte_rate = header->byte_rate;
    slot.frame_bytes = header->block_align;
    slot.bits_per_sample = header->bits_per_sample;
    slot.data_offset = header->data_offset;
    slot.data_size = header->data_size;
    slot.file_size = header->file_size();
    slot.total_samples = header->total_samples;
    slot.loop_start = header->loop_start;
    slot.loop_end = header->loop_end;
    slot.is_atrac3plus = header->is_atrac3plus();
    slot.buffer_address = buffer;
    slot.read_size = read;
    slot.buffer_size = capacity;
    // Counts audio data only: 4,096 bytes read with the data at offset 96 give 4,000. A read that
    // ends inside the header gives 0.
    slot.buffered_bytes = std::min(slot.data_size, clamp_u32(std::int64_t{read} - slot.data_offset));
    // Counts from the start of the file, header included, so it runs ahead of buffered_bytes from
    // the beginning.
    slot.supplied_bytes = std::min(slot.file_size, read);
    // A full buffer gives 0, so the next write starts again at the front; 4,096 bytes read into
    // 16,384 give 4,096.
    slot.write_offset = read % capacity; // capacity >= read >= 12
    // An empty path does not fail the set-up: the guest still gets its id, and sceAtracDecodeData
    // later answers with atrac_error_no_source.
    slot.source_path =
        find_atrac_source(rt, slot.file_size, bytes.data(), std::min<std::size_t>(read, source_compare_bytes));
    if (atrac_diag() || slot.source_path.empty()) {
        print_setup_line(id, buffer, read, capacity, slot);
    }
    ctx.gpr[reg::v0] = id;
}

void sceAtracReleaseAtracID(Runtime&, AllegrexContext& ctx) {
    AtracSlot* slot = find_atrac_slot(ctx.gpr[reg::a0]);
    if (slot == nullptr) {
        ctx.gpr[reg::v0] = atrac_error_bad_id;
        return;
    }
    reset_atrac_slot(*slot);
    ctx.gpr[reg::v0] = 0;
}

void sceAtracGetStreamDataInfo(Runtime& rt, AllegrexContext& ctx) {
    AtracSlot* slot = find_atrac_slot(ctx.gpr[reg::a0]);
    if (slot == nullptr) {
        ctx.gpr[reg::v0] = atrac_error_bad_id;
        return;
    }
    const std::uint32_t outputs[] = {ctx.gpr[reg::a1], ctx.gpr[reg::a2], ctx.gpr[reg::a3]};
    // All addresses are tested before the slot or guest memory changes, so a failed call leaves no
    // partial result. Address 0 means that the value is not wanted.
    for (const std::uint32_t at : outputs) {
        if (at != 0 && !rt.memory.is_valid_range(at, 4)) {
            ctx.gpr[reg::v0] = atrac_error_bad_address;
            return;
        }
    }
    // The next write is bounded by the rest of the file, the free room and the distance to the
    // buffer's end, as it must be one unbroken piece. With file 100,000, supplied 16,384, buffer
    // 16,384, buffered 12,000 and write offset 4,000, these are 83,616, 4,384 and 12,384, so 4,384
    // bytes are offered.
    const std::uint32_t to_file_end = clamp_u32(std::int64_t{slot->file_size} - slot->supplied_bytes);
    const std::uint32_t buffer_room = clamp_u32(std::int64_t{slot->buffer_size} - slot->buffered_bytes);
    const std::uint32_t to_buffer_end =
        slot->buffer_size == 0 ? 0 : clamp_u32(std::int64_t{slot->buffer_size} - slot->write_offset);
    // Kept in the slot because sceAtracAddStreamData accepts no more than the amount offered here.
    slot->writable_bytes = std::min({to_file_end, buffer_room, to_buffer_end});
    write_outputs(rt, outputs[0], slot->buffer_address + slot->write_offset, outputs[1], slot->writable_bytes,
                  outputs[2], slot->supplied_bytes);
    ctx.gpr[reg::v0] = 0;
}

void sceAtracAddStreamData(Runtime&, AllegrexContext& ctx) {
    AtracSlot* slot = find_atrac_slot(ctx.gpr[reg::a0]);
    if (slot == nullptr) {
        ctx.gpr[reg::v0] = atrac_error_bad_id;
        return;
    }
    const std::uint32_t added = ctx.gpr[reg::a1];
    // This comes before the size test, so that adding 0 bytes to a complete file succeeds while
    // adding more reports that all data is there.
    if (slot->supplied_bytes >= slot->file_size) {
        ctx.gpr[reg::v0] = added != 0 ? atrac_error_all_data_supplied : 0;
        return;
    }
    if (added > slot->writable_bytes) {
        ctx.gpr[reg::v0] = atrac_error_too_much_data;
        return;
    }
    slot->buffered_bytes =
        clamp_u32(std::min<std::int64_t>(std::int64_t{slot->buffered_bytes} + added, slot->buffer_size));
    slot->supplied_bytes =
        clamp_u32(std::min<std::int64_t>(std::int64_t{slot->supplied_bytes} + added, slot->file_size));
    if (slot->buffer_size != 0) {
        // Reaching the end of the buffer exactly wraps to the front: 12,000 + 4,384 in a buffer of
        // 16,384 gives 0.
        slot->write_offset =
            static_cast<std::uint32_t>((std::uint64_t{slot->write_offset} + added) % slot->buffer_size);
    }
    // The offer is used up even if only part of it was filled. The guest must call
    // sceAtracGetStreamDataInfo again before it can add more.
    slot->writable_bytes = 0;
    ctx.gpr[reg::v0] = 0;
}

void sceAtracDecodeData(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t id = ctx.gpr[reg::a0];
    AtracSlot* found = find_atrac_slot(id);
    if (found == nullptr) {
        ctx.gpr[reg::v0] = atrac_error_bad_id;
        return;
    }
    AtracSlot& slot = *found;
    const std::uint32_t out = ctx.gpr[reg::a1];
    const std::uint32_t samples_at = ctx.gpr[reg::a2];
    const std::uint32_t end_at = ctx.gpr[reg::a3];
    const std::uint32_t remain_at = ctx.gpr[reg::t0];
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t frame_length = slot.samples_per_frame();
    // The addresses are tested before decoding, because a decode moves the play position and the
    // decoder, and an error found afterwards could not be undone here.
    for (const std::uint32_t at : {samples_at, end_at, remain_at}) {
        if (at != 0 && !m.is_valid_range(at, 4)) {
            ctx.gpr[reg::v0] = atrac_error_bad_address;
            return;
        }
    }
    // Room for a whole frame is required even when fewer samples are left. With address 0 the
    // frame is decoded and the position moves, but no PCM is copied.
    if (out != 0 && !m.is_valid_range(out, std::uint64_t{frame_length} * bytes_per_stereo_sample)) {
        ctx.gpr[reg::v0] = atrac_error_bad_address;
        return;
    }
    if (slot.source_path.empty()) {
        // The slot keeps a different code from the one returned in v0.
        slot.internal_error = atrac_error_bad_data;
        if (atrac_diag()) {
            std::fprintf(stderr, "[atrac] decode id=%u failed: unidentified source\n", id);
        }
        ctx.gpr[reg::v0] = atrac_error_no_source;
        return;
    }
    // At the end, a pending loop moves the position back and decoding goes on below. Without one,
    // or if the decoder does not reopen, the guest gets 0 samples and the end flag, with success
    // in v0.
    if (slot.position >= slot.total_samples && !(loop_pending(slot) && take_loop(slot))) {
        write_outputs(rt, samples_at, 0, end_at, 1, remain_at, 0);
        ctx.gpr[reg::v0] = 0;
        return;
    }

    // The last frame is shortened: at position 4,096 of 5,000 with 2,048 samples per frame, n is
    // 904. The comparison guards the subtraction, since a loop start past the total would make it
    // wrap.
    const std::uint64_t n = slot.position < slot.total_samples
                                ? std::min<std::uint64_t>(slot.total_samples - slot.position, frame_length)
                                : 0;
    std::vector<std::uint8_t>& scratch = decode_scratch();
    if (scratch.size() < n * bytes_per_stereo_sample) {
        scratch.resize(n * bytes_per_stereo_sample);
    }
    const std::span<std::uint8_t> request(scratch.data(), n * bytes_per_stereo_sample);
    // A decoder that does not open counts as 0 bytes, which leads to the loop below or to the end
    // flag.
    std::size_t bytes = open_atrac_decoder(slot) ? decode_audio_frames(slot.decoder, request) : 0;
    // The stream can run out before total_samples is reached. A pending loop then gets one more
    // try with the same request, so the guest is not told of an early end.
    if (bytes == 0 && loop_pending(slot) && take_loop(slot)) {
        bytes = decode_audio_frames(slot.decoder, request);
    }

    const auto samples = static_cast<std::uint32_t>(bytes / bytes_per_stereo_sample);
    if (out != 0 && samples > 0) {
        m.copy_in(out, scratch.data(), std::uint64_t{samples} * bytes_per_stereo_sample);
    }
    // Moves by what was decoded, which may be less than n.
    slot.position += samples;
    // The decoder is never handed guest memory, so the buffer's level is kept by arithmetic alone.
    // One frame is taken off for each call that gets this far, even if it gave no samples, and the
    // level stops at 0.
    slot.buffered_bytes = slot.buffered_bytes > slot.frame_bytes ? slot.buffered_bytes - slot.frame_bytes : 0;
    // The last samples of the final pass already carry the end flag. While loops remain it stays
    // 0, and the next call makes the jump.
    const std::uint32_t end = samples == 0 || (slot.position >= slot.total_samples && slot.loop_count == 0) ? 1 : 0;
    // Whole frames only: 1,000 buffered bytes at 376 per frame are reported as 2.
    const std::uint32_t remain = slot.buffered_bytes / slot.frame_bytes;
    write_outputs(rt, samples_at, samples, end_at, end, remain_at, remain);
    if (atrac_diag()) {
        std::fprintf(stderr, "[atrac] decode id=%u samples=%u position=%llu finish=%u buffered_frames=%u\n", id,
                     samples, static_cast<unsigned long long>(slot.position), end, remain);
    }
    ctx.gpr[reg::v0] = 0;
}

void atrac_get_buffer_info_for_resetting(Runtime& rt, AllegrexContext& ctx) {
    const AtracSlot* slot = find_atrac_slot(ctx.gpr[reg::a0]);
    if (slot == nullptr) {
        ctx.gpr[reg::v0] = atrac_error_bad_id;
        return;
    }
    const std::uint32_t record = ctx.gpr[reg::a2];
    if (!rt.memory.is_valid_range(record, atrac_buffer_info_bytes)) {
        ctx.gpr[reg::v0] = atrac_error_bad_address;
        return;
    }
    // The sample is rounded down to the start of its frame. Sample 5,000 at 2,048 per frame lies
    // in frame 2, so with 376 bytes per frame and the data at 96 the offset is 848.
    const std::uint64_t offset =
        slot->data_offset + std::uint64_t{ctx.gpr[reg::a1] / slot->samples_per_frame()} * slot->frame_bytes;
    // The rest of the file from that offset, at most one buffer; an offset beyond the file's end
    // gives 0.
    const std::uint32_t writable = clamp_u32(std::min<std::int64_t>(
        std::int64_t{slot->file_size} - std::min<std::uint64_t>(offset, 0xFFFFFFFF), slot->buffer_size));
    orvix::GuestMemory& m = rt.memory;
    m.write32_checked(record, slot->buffer_address);
    m.write32_checked(record + 4, writable);
    // The third word is one frame, or less when less than a frame can be written.
    m.write32_checked(record + 8, std::min<std::uint32_t>(writable, slot->frame_bytes));
    m.write32_checked(record + 12, static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, slot->file_size)));
    m.zero(record + 16, 16);
    ctx.gpr[reg::v0] = 0;
}

void sceAtracResetPlayPosition(Runtime&, AllegrexContext& ctx) {
    AtracSlot* slot = find_atrac_slot(ctx.gpr[reg::a0]);
    if (slot == nullptr) {
        ctx.gpr[reg::v0] = atrac_error_bad_id;
        return;
    }
    const std::uint32_t written = ctx.gpr[reg::a2];
    // A position past the end is cut to the total, so the next decode either loops or reports the
    // end.
    slot->position = std::min(ctx.gpr[reg::a1], slot->total_samples);
    // This is the file offset that atrac_get_buffer_info_for_resetting works out for the position,
    // plus the bytes the guest has written: 848 + 4,000 = 4,848 in the same example.
    const std::uint64_t supplied =
        std::uint64_t{slot->data_offset} + written + slot->position / slot->samples_per_frame() * slot->frame_bytes;
    slot->supplied_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(supplied, slot->file_size));
    // The buffer's earlier contents no longer count: the level and the write offset start afresh
    // from the bytes just written at its front.
    slot->buffered_bytes = std::min(written, slot->buffer_size);
    slot->write_offset = slot->buffer_size == 0 ? 0 : written % slot->buffer_size;
    // Only closed here; the next sceAtracDecodeData opens it again at the new position.
    close_audio_decoder(slot->decoder);
    ctx.gpr[reg::v0] = 0;
}

} // namespace mox
