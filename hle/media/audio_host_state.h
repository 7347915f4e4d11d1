#pragma once

// The mixer's state, for its own files and for tests: the audio mutex, the mixer proper and the device state, one
// process-wide object built on first use.

#include <array>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace mox::platform {
class SoundDevice;
}

namespace mox {

inline constexpr std::uint32_t audio_rate = 44100;
inline constexpr std::uint64_t ring_frames = 88200;      // two seconds
inline constexpr std::uint64_t block_frames = 512;       // one device block (11.6 ms)
inline constexpr std::uint32_t device_blocks = 24;       // blocks of the device's list
inline constexpr std::uint64_t output_lag_frames = 1024; // how far the device's input stays behind the guest
inline constexpr std::uint64_t mixer_slots = 9;          // sceAudio uses 0 to 7
inline constexpr std::uint64_t default_prebuffer_blocks = 6;
inline constexpr std::uint64_t ring_horizon_frames = ring_frames - block_frames;
inline constexpr std::int64_t resync_drift_frames = 65;

// Per-source resampling and timeline state.
struct MixerChannel {
    std::int32_t input_rate = audio_rate; // the rate the interpolation state belongs to
    bool stereo = true;
    bool primed = false; // the interpolation holds a previous input frame
    std::int32_t prev_left = 0;
    std::int32_t prev_right = 0;
    std::int64_t input_index = 0;  // input frames consumed since the interpolation restarted, less one
    std::int64_t phase = 0;        // output frame k since the restart lies at k * input_rate (1/44,100 input frames)
    std::uint64_t write_frame = 0; // absolute ring frame of the next output frame
    std::int32_t last_rate = audio_rate;
    bool last_stereo = true;
    bool active = false; // the channel has a timeline
};

struct AudioHost {
    std::vector<std::int32_t> ring; // ring_frames stereo frames (left, right) while ready, else empty
    std::uint64_t output_frame = 0; // absolute ring frame of the next frame for the device
    std::uint64_t base_time_us = 0; // guest time of absolute ring frame 0
    bool started = false;
    std::array<MixerChannel, mixer_slots> channels;
    std::uint64_t late_frames = 0;
    std::uint64_t overrun_frames = 0;
    std::uint64_t written_blocks = 0;
    std::uint64_t underrun_rebuffers = 0;
    std::uint64_t resyncs = 0;
    std::uint64_t submit_calls = 0;
    std::uint64_t submit_ns_total = 0;
    std::uint64_t submit_ns_max = 0;
    std::uint64_t last_summary_us = 0;
    std::ofstream wav_stream;
    std::ofstream log_stream;
    std::uint64_t wav_frames = 0;
    std::uint64_t prebuffer_blocks = default_prebuffer_blocks;
    std::uint64_t recovery_blocks = 12;
    bool playback = false;
    bool recovering = false;
    bool ready = false;
};

// One device block: the samples its slot of the device points at while it is prepared.
struct WaveBlock {
    std::vector<std::int16_t> samples;
};

struct WaveOutDevice {
    platform::SoundDevice* device = nullptr; // the open device, null when closed
    std::vector<WaveBlock> blocks;
    std::uint64_t next_block = 0;
    bool opened = false;
    bool open_failed = false;
};

struct AudioHostState {
    std::mutex mutex;
    AudioHost host;
    WaveOutDevice out;
};

AudioHostState& audio_host_state();

// The switches of the mixer and its diagnostics, read once.
struct AudioSwitches {
    bool enabled = true;  // ORVIX_AUDIO: off when empty or exactly "0"
    bool diag = false;    // ORVIX_AUDIO_DIAG: set
    bool summary = false; // ORVIX_AUDIO_SUMMARY: set and neither empty nor exactly "0"
};
const AudioSwitches& audio_switches();
// Reads them again (tests).
void reload_audio_switches();

// "[audio-host] " and text as one line on standard error, when ORVIX_AUDIO_DIAG is set.
void audio_diag_line(const std::string& text);

// ORVIX_AUDIO_PREBUFFER_BLOCKS, read at each reset: unset, empty or not a whole number gives 6, else 2 to 22.
std::uint64_t read_prebuffer_blocks();

// The guest frame of guest time t: (t - base) * 44,100 / 1,000,000 rounded to nearest; 0 before the base or while
// the host is not started.
inline std::uint64_t guest_frame(const AudioHost& host, std::uint64_t t) {
    if (!host.started || t <= host.base_time_us) {
        return 0;
    }
    return ((t - host.base_time_us) * audio_rate + 500000) / 1000000;
}

// The mixer's steps, run under the mutex.
void audio_host_pump(AudioHostState& s, std::uint64_t guest_us);
void audio_host_reset(AudioHostState& s);
// Blocks prepared and not done.
std::uint64_t outstanding_blocks(WaveOutDevice& out);
// Resamples frames input frames into the ring for slot channel (the timeline has been checked).
void mix_into_ring(AudioHost& host, MixerChannel& channel, const std::int16_t* samples, std::uint32_t frames,
                   std::uint32_t volume_left, std::uint32_t volume_right);
// Restarts a channel's interpolation for input at rate, stereo or not.
void restart_interpolation(MixerChannel& channel, std::int32_t rate, bool stereo);

// The capture, the log and the summary.
void audio_host_open_log(AudioHost& host);
void audio_host_open_wav_capture(AudioHost& host);
void record_capture_block(AudioHost& host, const std::vector<std::int16_t>& samples);
// Rewrites the capture's header with wav_frames and closes it.
void finish_wav_capture(AudioHost& host);
// finish_wav_capture, then closes the log.
void audio_host_finish_capture(AudioHost& host);
void emit_audio_summary(AudioHostState& s, std::uint64_t guest_us);
// Writes the 44-byte header for frames stereo frames at the stream's position.
void write_wav_header(std::ostream& stream, std::uint64_t frames);

} // namespace mox
