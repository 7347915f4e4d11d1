#pragma once

#include "runtime/allegrex_context.h"

#include <array>
#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// The sceAudio calls: eight PCM output channels at 44,100 Hz, each with a timeline in guest microseconds. A block
// starts where the channel's previous one ends (or now, once the channel has fallen idle) and goes to the host mixer
// with that start; a blocking output waits until its block starts.

// One output channel.
struct AudioChannel {
    bool reserved = false;
    std::uint32_t sample_count = 0;   // frames per block: a multiple of 64 from 64 to 65,472
    std::uint32_t format = 0;         // 0 stereo, anything else mono
    std::uint64_t end_us = 0;         // guest time at which the last queued block ends
    std::uint64_t start_us = 0;       // guest time at which the timeline began
    std::uint64_t queued_samples = 0; // frames queued since start_us
    bool active = false;              // the timeline runs
};

inline constexpr std::uint32_t audio_channel_count = 8;

// The channel table: process-wide, free at program start, never reset by the profile installation.
std::array<AudioChannel, audio_channel_count>& audio_channels();

// a0 channel (negative: the lowest free one), a1 sample count, a2 format; v0 the channel.
void sceAudioChReserve(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 channel.
void sceAudioChRelease(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 channel; v0 the frames still to play (at most the sample count), 0 for a channel that is not reserved.
void sceAudioGetChannelRestLength(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 channel, a1 sample count.
void sceAudioSetChannelDataLen(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 channel, a1 format.
void sceAudioChangeChannelConfig(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 channel, a1 and a2 volumes (not kept: every output carries its own).
void sceAudioChangeChannelVolume(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 channel, a1 volume, a2 buffer; v0 the sample count.
void sceAudioOutputBlocking(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAudioOutput(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 channel, a1 left volume, a2 right volume, a3 buffer; v0 the sample count.
void sceAudioOutputPanned(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAudioOutputPannedBlocking(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// The four outputs in one: the block of sample_count frames at buffer (guest memory; an invalid range or 0 mixes
// nothing but still advances the timeline) goes to the mixer; a non-blocking call on a channel whose previous block
// still plays is refused, a blocking one waits until its block starts.
void output_audio_channel(orvix::Runtime& rt, orvix::AllegrexContext& ctx, std::uint32_t channel,
                          std::uint32_t volume_left, std::uint32_t volume_right, std::uint32_t buffer, bool blocking);

// sceAudio's error codes.
inline constexpr std::uint32_t audio_error_not_reserved = 0x80260001; // also: no channel to reserve
inline constexpr std::uint32_t audio_error_busy = 0x80260002;         // the previous block still plays
inline constexpr std::uint32_t audio_error_bad_channel = 0x80260003;  // channel 8 or above
inline constexpr std::uint32_t audio_error_bad_count = 0x80260006;    // sample count 0, not a multiple of 64, too big

} // namespace mox
