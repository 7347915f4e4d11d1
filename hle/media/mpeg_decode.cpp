// sceMpeg: elementary-stream buffers, access units synthesised from counters, pictures and sound decoded from the
// movie's source file.
#include "base/env_switch.h"
#include "base/format_hex.h"
#include "base/narrow_path.h"
#include "hle/media/mpeg_handlers.h"
#include "hle/media/mpeg_support.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace mox {

namespace reg = orvix::reg;
using orvix::AllegrexContext;
using orvix::Runtime;

namespace {

// Both tick counts are steps of the 90 kHz clock that next_access_unit multiplies by a unit's
// number, so timestamps depend on how many units were handed out and not on the stream's contents.
constexpr std::uint64_t video_au_ticks = 3003; // one frame at 29.97 Hz in 90 kHz units
constexpr std::uint64_t audio_au_ticks = 4180;
constexpr std::uint32_t au_size = 2048;
constexpr std::uint32_t atrac_es_size = 2112;

std::uint32_t movie_frame_counter = 0; // decoded pictures while MOX_MPEG_DIAG is set

// Access units a movie gives of each kind.
std::uint32_t au_limit(const MpegState& state) {
    // The environment override wins over the header. It is clamped to 32 bits because the counters
    // it is compared with are 32 bits wide.
    if (const auto text = orvix::env_value("MOX_MPEG_AU_LIMIT"); text && !text->empty()) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(orvix::parse_auto_base_prefix(*text), 0xFFFFFFFF));
    }
    // The strict comparison keeps the subtraction from going below zero, and the + 1 counts the
    // unit at time zero: a span of 90,000 ticks gives 90,000 / 3,003 = 29, plus 1, so 30 units.
    if (state.header_known && state.header.end_time > state.header.start_time) {
        return static_cast<std::uint32_t>((state.header.end_time - state.header.start_time) / video_au_ticks + 1);
    }
    // Without a usable time span there is practically no limit, and the end of the movie then
    // shows only when decoding gives no more pictures.
    return 0xFFFFFFFF;
}

// A record holds a 64-bit time as two words with the high one first, so 0x100000005 is stored as 1
// and then 5.
void write_time(orvix::GuestMemory& m, std::uint32_t at, std::uint64_t time) {
    m.write32_checked(at, static_cast<std::uint32_t>(time >> 32));
    m.write32_checked(at + 4, static_cast<std::uint32_t>(time));
}

// The shared body of the two access-unit calls: the next unit of count, or the end once the limit is reached.
void next_access_unit(Runtime& rt, AllegrexContext& ctx, bool video) {
    MpegState* state = find_mpeg_state(ctx.gpr[reg::a0]);
    const std::uint32_t record = ctx.gpr[reg::a2];
    orvix::GuestMemory& m = rt.memory;
    if (state == nullptr || !m.is_valid_range(record, mpeg_au_record_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_setup;
        return;
    }
    // This is a reference, so the increment at the end advances the handle's own counter. Video
    // and audio advance separately but are held to the same limit.
    std::uint32_t& count = video ? state->avc_au_count : state->atrac_au_count;
    if (count >= au_limit(*state)) {
        // Only the two timestamps are cleared at the end; the words at 16 and 20 keep what the
        // last unit left there.
        m.zero(record, 16);
        ctx.gpr[reg::v0] = mpeg_error_no_au;
        return;
    }
    const std::uint64_t n = count;
    const std::uint64_t presentation = n * (video ? video_au_ticks : audio_au_ticks);
    // Video decoding time runs one frame ahead of presentation: n = 2 gives 6,006 and 3,003, n = 1
    // gives 3,003 and 0. Unit 0 needs its own case because the unsigned subtraction would wrap to
    // a huge time.
    const std::uint64_t decoding = video ? (n == 0 ? 0 : presentation - video_au_ticks) : presentation;
    write_time(m, record, presentation);
    write_time(m, record + 8, decoding);
    m.write32_checked(record + 16, ctx.gpr[reg::a1]);
    m.write32_checked(record + 20, au_size);
    const std::uint32_t attribute = ctx.gpr[reg::a3];
    // The attribute word is optional: a null or invalid address is passed over without failing the
    // call.
    if (video && attribute != 0 && m.is_valid_range(attribute, 4)) {
        m.write32_checked(attribute, 1);
    }
    // The counter moves only after the record is written, so a rejected call does not use up a
    // unit.
    count += 1;
    ctx.gpr[reg::v0] = 0;
}

// The next picture of the movie, width x height x 4 bytes of RGBA, into picture; false when none came.
bool decode_next_movie_frame(MpegState& state, std::vector<std::uint8_t>& picture) {
    const PsmfHeader& h = state.header;
    // Audio and video decoders are the same object type, so the audio query also serves here.
    // Opening is delayed until the first picture is wanted, and a failed open is tried again on
    // the next call.
    if (!audio_decoder_is_open(state.video)) {
        if (state.source_path.empty() || h.width == 0 || h.height == 0 ||
            !open_video_decoder(state.video, state.source_path)) {
            return false;
        }
        if (mpeg_diag()) {
            std::fprintf(stderr, "[mpeg] decoder opened \"%s\" %ux%u\n", orvix::narrow_path(state.source_path).c_str(),
                         h.width, h.height);
        }
    }
    // The decoder hands out a plain byte stream, so pictures stay aligned only while the header's
    // width and height match the file's frame size. A partly filled picture counts as none.
    return decode_video_frame_rgba(state.video, picture) == picture.size();
}

// Alpha is ignored, so an opaque black pixel still counts as black.
std::uint32_t count_non_black(const std::vector<std::uint8_t>& rgba) {
    std::uint32_t n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        n += (rgba[i] | rgba[i + 1] | rgba[i + 2]) != 0 ? 1 : 0;
    }
    return n;
}

// Pixels of the displayed 480 x 272 framebuffer (pitch 2,048 bytes) whose colour is not black.
std::uint32_t count_non_black_framebuffer(const Runtime& rt, std::uint32_t address) {
    if (address == 0) {
        return 0;
    }
    std::uint32_t n = 0;
    for (std::uint32_t y = 0; y < 272; ++y) {
        for (std::uint32_t x = 0; x < 480; ++x) {
            // Each pixel is checked on its own, so a framebuffer lying partly outside memory still
            // gives a count for the rest. The mask drops the top byte, which is not colour.
            const std::uint32_t at = address + y * 2048 + x * 4;
            if (rt.memory.is_valid_range(at, 4) && (rt.memory.read32_checked(at) & 0x00FFFFFF) != 0) {
                ++n;
            }
        }
    }
    return n;
}

void print_frame_line(const Runtime& rt, std::uint32_t buffer, const std::vector<std::uint8_t>& picture) {
    const std::uint32_t framebuffer = kernel.display.framebuffer_address;
    std::fprintf(stderr, "[mpeg] frame #%u -> %s non_black=%u/%zu (display fb %s non_black=%u)\n", movie_frame_counter,
                 orvix::format_hex32(buffer).c_str(), count_non_black(picture), picture.size() / 4,
                 orvix::format_hex32(framebuffer).c_str(), count_non_black_framebuffer(rt, framebuffer));
}

} // namespace

// No memory is handed out here: the guest gets the number 1 or 2 of a flag in the handle's state.
// A third request without a free in between gets 0, which is not one of the error codes.
void sceMpegMallocAvcEsBuf(Runtime&, AllegrexContext& ctx) {
    MpegState* state = find_mpeg_state(ctx.gpr[reg::a0]);
    if (state == nullptr) {
        ctx.gpr[reg::v0] = mpeg_error_bad_setup;
        return;
    }
    for (std::uint32_t i = 0; i < state->es_buffer_used.size(); ++i) {
        if (!state->es_buffer_used[i]) {
            state->es_buffer_used[i] = true;
            ctx.gpr[reg::v0] = i + 1;
            return;
        }
    }
    ctx.gpr[reg::v0] = 0;
}

void sceMpegFreeAvcEsBuf(Runtime&, AllegrexContext& ctx) {
    MpegState* state = find_mpeg_state(ctx.gpr[reg::a0]);
    const std::uint32_t number = ctx.gpr[reg::a1];
    // The range test has to come before the array access, since number 0 would wrap to a huge
    // index. Freeing a buffer that is not taken is an error too.
    if (state == nullptr || number < 1 || number > 2 || !state->es_buffer_used[number - 1]) {
        ctx.gpr[reg::v0] = mpeg_error_bad_setup;
        return;
    }
    state->es_buffer_used[number - 1] = false;
    ctx.gpr[reg::v0] = 0;
}

void sceMpegQueryAtracEsSize(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t es_size_at = ctx.gpr[reg::a1];
    const std::uint32_t out_size_at = ctx.gpr[reg::a2];
    orvix::GuestMemory& m = rt.memory;
    if (find_mpeg_state(ctx.gpr[reg::a0]) == nullptr || !m.is_valid_range(es_size_at, 4) ||
        !m.is_valid_range(out_size_at, 4)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    // Both sizes are constants, whatever stream the handle plays; sceMpegAtracDecode writes
    // exactly the second one on each successful call.
    m.write32_checked(es_size_at, atrac_es_size);
    m.write32_checked(out_size_at, mpeg_atrac_output_bytes);
    ctx.gpr[reg::v0] = 0;
}

void sceMpegInitAu(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t record = ctx.gpr[reg::a2];
    orvix::GuestMemory& m = rt.memory;
    if (find_mpeg_state(ctx.gpr[reg::a0]) == nullptr || !m.is_valid_range(record, mpeg_au_record_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    m.zero(record, mpeg_au_record_bytes);
    // The decoding time starts as all ones, while presentation time, buffer and size start at
    // zero. The first successful access-unit call overwrites them all.
    m.write32_checked(record + 8, 0xFFFFFFFF);
    m.write32_checked(record + 12, 0xFFFFFFFF);
    ctx.gpr[reg::v0] = 0;
}

void sceMpegGetAvcAu(Runtime& rt, AllegrexContext& ctx) { next_access_unit(rt, ctx, true); }

void sceMpegGetAtracAu(Runtime& rt, AllegrexContext& ctx) { next_access_unit(rt, ctx, false); }

// The picture comes from the movie's source file in sequence. The access-unit record in a1 is only
// checked for its range, so its times and buffer do not select the picture.
void sceMpegAvcDecode(Runtime& rt, AllegrexContext& ctx) {
    MpegState* state = find_mpeg_state(ctx.gpr[reg::a0]);
    const std::uint32_t buffer_word = ctx.gpr[reg::a3];
    const std::uint32_t flag_word = ctx.gpr[reg::t0];
    orvix::GuestMemory& m = rt.memory;
    // header_known is set by a successful sceMpegQueryStreamOffset, so that call must come before
    // any decoding.
    if (state == nullptr || !state->header_known || !m.is_valid_range(ctx.gpr[reg::a1], mpeg_au_record_bytes) ||
        !m.is_valid_range(buffer_word, 4) || !m.is_valid_range(flag_word, 4)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    const std::uint32_t width = state->header.width;
    const std::uint32_t height = state->header.height;
    // The stride counts pixels, not bytes, and 0 means rows without padding.
    const std::uint32_t stride = ctx.gpr[reg::a2] != 0 ? ctx.gpr[reg::a2] : width;
    if (width == 0 || height == 0 || stride < width) {
        ctx.gpr[reg::v0] = mpeg_error_picture_width;
        return;
    }
    // a3 points to a word that holds the target address, not to the pixels. The size is computed
    // in 64 bits so that a huge stride cannot wrap past the check: 272 rows of 512 pixels need
    // 557,056 bytes.
    const std::uint32_t buffer = m.read32_checked(buffer_word);
    if (buffer == 0 || !m.is_valid_range(buffer, std::uint64_t{height} * stride * 4)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    std::vector<std::uint8_t> picture(std::size_t{width} * height * 4, 0);
    if (!decode_next_movie_frame(*state, picture)) {
        // The flag tells the guest that no picture was produced; the target buffer is left as it
        // was.
        m.write32_checked(flag_word, 0);
        ctx.gpr[reg::v0] = mpeg_error_no_picture;
        return;
    }
    const std::size_t row_bytes = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Source rows are packed while target rows are a stride apart. With width 480 and stride
        // 512, each row writes 1,920 bytes and starts 2,048 after the last, leaving the padding
        // untouched.
        m.copy_in(buffer + y * stride * 4, picture.data() + y * row_bytes, row_bytes);
    }
    m.write32_checked(flag_word, 1);
    ctx.gpr[reg::v0] = 0;
    if (mpeg_diag()) {
        // The counter is shared by all handles and is raised before printing, so the reported
        // frames are #1, #31, #61 and so on.
        const bool report = movie_frame_counter % 30 == 0;
        movie_frame_counter += 1;
        if (report) {
            print_frame_line(rt, buffer, picture);
        }
    }
}

void sceMpegAvcDecodeStop(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t status = ctx.gpr[reg::a3];
    orvix::GuestMemory& m = rt.memory;
    if (find_mpeg_state(ctx.gpr[reg::a0]) == nullptr) {
        ctx.gpr[reg::v0] = mpeg_error_bad_setup;
        return;
    }
    if (!m.is_valid_range(ctx.gpr[reg::a2], 4) || !m.is_valid_range(status, 4)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    // No picture is ever held back between calls, so the status is 0 and the decoder keeps its
    // position. The word at a2 is only checked.
    m.write32_checked(status, 0);
    ctx.gpr[reg::v0] = 0;
}

void sceMpegAtracDecode(Runtime& rt, AllegrexContext& ctx) {
    MpegState* state = find_mpeg_state(ctx.gpr[reg::a0]);
    const std::uint32_t out = ctx.gpr[reg::a2];
    orvix::GuestMemory& m = rt.memory;
    if (state == nullptr || !m.is_valid_range(ctx.gpr[reg::a1], mpeg_au_record_bytes) ||
        !m.is_valid_range(out, mpeg_atrac_output_bytes)) {
        ctx.gpr[reg::v0] = mpeg_error_bad_value;
        return;
    }
    // The sound is decoded on the first call and again when the source path has changed. While the
    // decoder is not open, each call tries again.
    if (!state->source_path.empty() &&
        (!pmf_audio_is_open(state->movie_audio) || state->audio_source_path != state->source_path)) {
        state->audio_source_path = state->source_path;
        decode_pmf_audio(state->movie_audio, state->source_path);
    }
    // The block starts zeroed and is copied whole, so a short last read is filled up with silence.
    std::array<std::uint8_t, mpeg_atrac_output_bytes> block{};
    const std::size_t got = read_pmf_audio(state->movie_audio, block);
    if (pmf_audio_is_open(state->movie_audio) && got > 0) {
        m.copy_in(out, block.data(), block.size());
    } else {
        // Missing or finished sound gives silence and still reports success, so the guest's
        // playback loop goes on.
        m.zero(out, mpeg_atrac_output_bytes);
    }
    ctx.gpr[reg::v0] = 0;
}

} // namespace mox
