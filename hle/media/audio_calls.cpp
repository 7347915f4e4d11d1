/*
 * Places each block of guest samples on its channel's timeline and hands it to the host mixer with
 * its start time. Reserving a channel sets the block length and format that later outputs use, so
 * it has to come first. The output calls differ only in their volumes and in whether they wait,
 * and share one routine. That routine updates the timeline from the guest clock, and the
 * rest-length query and the busy test both read the end time it stores.
 */
#include "hle/media/audio_calls.h"

#include "hle/kernel/kernel_state.h"
#include "hle/kernel/scheduler.h"
#include "hle/media/audio_host.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <vector>

namespace mox {

namespace reg = orvix::reg;

namespace {

static_assert(std::endian::native == std::endian::little, "guest samples are copied as they lie");

// 65,472 is 1,023 * 64, the last multiple of 64 below 65,536.
constexpr std::uint32_t max_sample_count = 0xFFC0;
constexpr std::uint64_t audio_rate = 44100; // the PSP's output rate
constexpr std::uint64_t us_per_s = 1000000;

bool valid_sample_count(std::uint32_t count) { return count != 0 && count % 64 == 0 && count <= max_sample_count; }

// The guest time at which the timeline's queued frames end.
std::uint64_t timeline_end(const AudioChannel& c) { return c.start_us + c.queued_samples * us_per_s / audio_rate; }

// Frames of the channel's last block still to play at now, at most one block.
std::uint32_t rest_length(const AudioChannel& c, std::uint64_t now) {
    // This test also keeps the unsigned subtraction below from wrapping.
    if (now >= c.end_us) {
        return 0;
    }
    // Rounds up, so that a block with 1 us left still counts as 1 frame. A reserved channel
    // therefore reads 0 only once its end time is reached, which the busy test of a non-blocking
    // output relies on.
    const std::uint64_t frames = ((c.end_us - now) * audio_rate + (us_per_s - 1)) / us_per_s;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, c.sample_count));
}

// The channel named by a0 when it is below 8 and reserved; else v0 is set to the error.
AudioChannel* reserved_channel(orvix::AllegrexContext& ctx) {
    const std::uint32_t channel = ctx.gpr[reg::a0];
    if (channel >= audio_channel_count) {
        ctx.gpr[reg::v0] = audio_error_bad_channel;
        return nullptr;
    }
    AudioChannel& c = audio_channels()[channel];
    if (!c.reserved) {
        ctx.gpr[reg::v0] = audio_error_not_reserved;
        return nullptr;
    }
    return &c;
}

} // namespace

std::array<AudioChannel, audio_channel_count>& audio_channels() {
    // Built on the first call and shared by all later ones, so references into it stay valid.
    static std::array<AudioChannel, audio_channel_count> channels;
    return channels;
}

void sceAudioChReserve(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    const auto requested = static_cast<std::int32_t>(ctx.gpr[reg::a0]);
    const std::uint32_t count = ctx.gpr[reg::a1];
    if (!valid_sample_count(count)) {
        ctx.gpr[reg::v0] = audio_error_bad_count;
        return;
    }
    auto& channels = audio_channels();
    // The channel count stands for "none found". The search for a free channel ends on the same
    // value when all are reserved, so one test below covers both cases.
    std::uint32_t channel = audio_channel_count;
    if (requested < 0) {
        const auto free =
            std::find_if(channels.begin(), channels.end(), [](const AudioChannel& c) { return !c.reserved; });
        channel = static_cast<std::uint32_t>(free - channels.begin());
    } else if (static_cast<std::uint32_t>(requested) < audio_channel_count &&
               !channels[static_cast<std::uint32_t>(requested)].reserved) {
        channel = static_cast<std::uint32_t>(requested);
    }
    if (channel >= audio_channel_count) {
        ctx.gpr[reg::v0] = audio_error_not_reserved;
        return;
    }
    // The host's side of the channel is reset along with the record, so a new owner starts with an
    // empty timeline.
    audio_host_reset_channel(channel);
    AudioChannel& c = channels[channel];
    c = AudioChannel{};
    c.reserved = true;
    c.sample_count = count;
    c.format = ctx.gpr[reg::a2];
    ctx.gpr[reg::v0] = channel;
}

void sceAudioChRelease(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (AudioChannel* c = reserved_channel(ctx)) {
        *c = AudioChannel{};
        // a0 was already checked by reserved_channel, so it is a valid index here.
        audio_host_reset_channel(ctx.gpr[reg::a0]);
        ctx.gpr[reg::v0] = 0;
    }
}

void sceAudioGetChannelRestLength(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    const std::uint32_t channel = ctx.gpr[reg::a0];
    if (channel >= audio_channel_count) {
        ctx.gpr[reg::v0] = audio_error_bad_channel;
        return;
    }
    const AudioChannel& c = audio_channels()[channel];
    // Unlike the calls that go through reserved_channel, a free channel is no error here.
    ctx.gpr[reg::v0] = c.reserved ? rest_length(c, kernel.clock.time_us) : 0;
}

void sceAudioSetChannelDataLen(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (AudioChannel* c = reserved_channel(ctx)) {
        const std::uint32_t count = ctx.gpr[reg::a1];
        if (!valid_sample_count(count)) {
            ctx.gpr[reg::v0] = audio_error_bad_count;
            return;
        }
        // Applies from the next output on. The end time of a block already queued stays, but the
        // rest length is now capped by the new count.
        c->sample_count = count;
        ctx.gpr[reg::v0] = 0;
    }
}

void sceAudioChangeChannelConfig(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (AudioChannel* c = reserved_channel(ctx)) {
        c->format = ctx.gpr[reg::a1];
        ctx.gpr[reg::v0] = 0;
    }
}

void sceAudioChangeChannelVolume(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    // Only the channel is checked; the volumes are ignored.
    if (reserved_channel(ctx) != nullptr) {
        ctx.gpr[reg::v0] = 0;
    }
}

void output_audio_channel(orvix::Runtime& rt, orvix::AllegrexContext& ctx, std::uint32_t channel,
                          std::uint32_t volume_left, std::uint32_t volume_right, std::uint32_t buffer, bool blocking) {
    if (channel >= audio_channel_count) {
        ctx.gpr[reg::v0] = audio_error_bad_channel;
        return;
    }
    AudioChannel& c = audio_channels()[channel];
    if (!c.reserved) {
        ctx.gpr[reg::v0] = audio_error_not_reserved;
        return;
    }
    const std::uint64_t now = kernel.clock.time_us;
    // Tested before anything is changed, so a refused call leaves the timeline as it was.
    if (!blocking && rest_length(c, now) != 0) {
        ctx.gpr[reg::v0] = audio_error_busy;
        return;
    }
    std::uint64_t start = now;
    // A running timeline that has not ended before now is continued without a gap; otherwise a new
    // one begins now. After the busy test a non-blocking output always starts at now, so only
    // blocking ones can queue ahead.
    if (c.active && timeline_end(c) >= now) {
        start = timeline_end(c);
    } else {
        c.active = true;
        c.start_us = now;
        c.queued_samples = 0;
    }
    // The start had to be read first, since from here timeline_end gives the end of the new block.
    // Counting frames from start_us keeps rounding from adding up: five blocks of 64 frames end at
    // 7,256 us, while five rounded lengths of 1,451 us would give 7,255.
    c.queued_samples += c.sample_count;
    c.end_us = timeline_end(c);

    const bool stereo = c.format == 0;
    // Counts 16-bit samples, not frames: 1,024 stereo frames are 2,048 samples, or 4,096 bytes of
    // guest memory.
    const std::uint64_t sample_total = std::uint64_t{c.sample_count} * (stereo ? 2 : 1);
    if (buffer != 0 && sample_total != 0 && rt.memory.is_valid_range(buffer, sample_total * 2)) {
        static std::vector<std::int16_t> samples; // one block's copy, kept for the next call
        samples.resize(sample_total);
        rt.memory.copy_out(buffer, samples.data(), sample_total * 2);
        audio_host_submit(std::span<const std::int16_t>(samples.data(), sample_total), c.sample_count, stereo,
                          volume_left, volume_right, static_cast<std::int32_t>(audio_rate), channel, start, now);
    }
    if (!blocking) {
        ctx.gpr[reg::v0] = c.sample_count;
        return;
    }
    // Waits for the start of this block, not its end: 0 us on an idle channel, 23,219 us behind a
    // block of 1,024 frames queued at the same moment. The guest can thus prepare the next block
    // while this one plays.
    delay_current_thread(rt, ctx, static_cast<std::uint32_t>(start - now), c.sample_count);
}

void sceAudioOutputBlocking(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    // There is a single volume, so a1 serves both sides.
    output_audio_channel(rt, ctx, ctx.gpr[reg::a0], ctx.gpr[reg::a1], ctx.gpr[reg::a1], ctx.gpr[reg::a2], true);
}

void sceAudioOutput(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    output_audio_channel(rt, ctx, ctx.gpr[reg::a0], ctx.gpr[reg::a1], ctx.gpr[reg::a1], ctx.gpr[reg::a2], false);
}

void sceAudioOutputPanned(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    output_audio_channel(rt, ctx, ctx.gpr[reg::a0], ctx.gpr[reg::a1], ctx.gpr[reg::a2], ctx.gpr[reg::a3], false);
}

void sceAudioOutputPannedBlocking(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    output_audio_channel(rt, ctx, ctx.gpr[reg::a0], ctx.gpr[reg::a1], ctx.gpr[reg::a2], ctx.gpr[reg::a3], true);
}

} // namespace mox
