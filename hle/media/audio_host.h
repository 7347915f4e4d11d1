#pragma once

#include <cstdint>
#include <span>

namespace mox {

// The host audio mixer: sceAudio's blocks, resampled to 44,100 Hz and mixed into a two-second ring by their due
// guest time, go to the host's sound device in 512-frame blocks about 1,024 frames behind the guest clock. Main
// thread only; every entry point takes the audio mutex.

// ORVIX_AUDIO, read once: off when set to an empty value or to exactly "0". When off, submit and tick do nothing.
bool audio_host_enabled();

// Mixes frames input frames (samples interleaved left/right when stereo) at rate Hz (0: 44,100) into slot channel
// (0 to 8) from guest time block_us on, scaled by the volumes (32,768 is unity); now_us is the current guest time.
// Too few samples, no frames or a channel above 8 are ignored.
void audio_host_submit(std::span<const std::int16_t> samples, std::uint32_t frames, bool stereo,
                       std::uint32_t volume_left, std::uint32_t volume_right, std::int32_t rate, std::uint32_t channel,
                       std::uint64_t block_us, std::uint64_t now_us);

// Keeps the host sound output fed up to guest time time_us and writes the periodic summary; run by every
// vertical-blank wait.
void audio_host_tick(std::uint64_t time_us);

// Returns mixer slot channel (0 to 8; others are ignored) to its default state.
void audio_host_reset_channel(std::uint32_t channel);

// Stops and closes the sound device, finishes the WAV capture and the audio log and returns the mixer to its
// unstarted state; the last call of a run.
void audio_host_shutdown();

// Rewrites the WAV capture's header for the frames written so far and closes it, leaving everything else as it is:
// the end of a run that failed.
void audio_host_finish_capture_after_error();

} // namespace mox
