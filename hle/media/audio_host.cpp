// The mixer's entry points: submit (open the device on first use, check the channel's timeline, mix), tick,
// channel reset and shutdown.
#include "hle/media/audio_host.h"

#include "hle/media/audio_host_state.h"
#include "platform/services.h"

#include <algorithm>
#include <string>

namespace mox {

namespace {

// Opens the device with its full list of blocks and makes it the mixer's output. A failure sets
// open_failed, which keeps audio_host_submit from trying again with later blocks.
bool open_device(AudioHostState& s) {
    platform::SoundDevice& device = platform::sound();
    if (const std::uint32_t code = device.open(device_blocks); code != 0) {
        audio_diag_line("waveOutOpen failed code=" + std::to_string(code));
        s.out.open_failed = true;
        return false;
    }
    // The device stays paused while blocks queue up; the pump restarts it once enough of them are
    // outstanding.
    device.pause();
    s.out.device = &device;
    s.out.blocks.assign(device_blocks, WaveBlock{});
    s.out.next_block = 0;
    s.out.opened = true;
    audio_host_reset(s);
    // Read after the reset, which sets prebuffer_blocks from the environment. The default of 6
    // blocks gives 6 * 512 * 1000 / 44100, logged as 69 ms.
    const std::uint64_t p = s.host.prebuffer_blocks;
    audio_diag_line("waveOut 44100Hz stereo block_frames=" + std::to_string(block_frames) +
                    " blocks=" + std::to_string(device_blocks) + " prebuffer_blocks=" + std::to_string(p) +
                    " prebuffer_ms=" + std::to_string(p * block_frames * 1000 / audio_rate));
    return true;
}

// Keeps the channel's timeline when the block lands within 64 frames of where the channel left off in the same
// format; otherwise restarts it at the block's frame (never behind the read position).
void check_timeline(AudioHost& host, std::uint32_t slot, std::int32_t rate, bool stereo, std::uint64_t scheduled) {
    MixerChannel& c = host.channels[slot];
    const bool changed = rate != c.last_rate || stereo != c.last_stereo;
    const std::uint64_t drift = c.write_frame > scheduled ? c.write_frame - scheduled : scheduled - c.write_frame;
    if (c.active && !changed && drift < resync_drift_frames) {
        return;
    }
    // Only a channel that already had a timeline counts as resynced; a first block, or a format
    // change without drift, restarts it silently.
    const bool resync = c.active && drift >= resync_drift_frames;
    const std::uint64_t old = c.write_frame;
    c.active = true;
    c.last_rate = rate;
    c.last_stereo = stereo;
    restart_interpolation(c, rate, stereo);
    // Frames before output_frame have already left the ring, so a sample mixed there would come
    // out a whole ring turn later. With output_frame 1,536 and a block due at 1,200, the channel
    // starts at 1,536.
    c.write_frame = std::max(host.output_frame, scheduled);
    if (resync) {
        ++host.resyncs;
        audio_diag_line("channel " + std::to_string(slot) + " timeline resync old=" + std::to_string(old) +
                        " scheduled=" + std::to_string(scheduled));
    }
}

} // namespace

AudioHostState& audio_host_state() {
    static AudioHostState s;
    return s;
}

void audio_host_submit(std::span<const std::int16_t> samples, std::uint32_t frames, bool stereo,
                       std::uint32_t volume_left, std::uint32_t volume_right, std::int32_t rate, std::uint32_t channel,
                       std::uint64_t block_us, std::uint64_t now_us) {
    if (!audio_host_enabled()) {
        return;
    }
    AudioHostState& s = audio_host_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The span counts both sides, so 256 stereo frames need 512 samples. Widening frames to 64
    // bits first keeps the doubling from overflowing.
    if (channel >= mixer_slots || frames == 0 || samples.size() < std::uint64_t{frames} * (stereo ? 2 : 1) ||
        rate < 0) {
        return;
    }
    if (rate == 0) {
        rate = audio_rate;
    }
    const bool timed = audio_switches().summary;
    const std::int64_t begin_ns = timed ? platform::clock().now_ns() : 0;
    if (!s.out.opened && (s.out.open_failed || !open_device(s))) {
        return;
    }
    AudioHost& host = s.host;
    if (!host.started) {
        // The earlier of the two times becomes ring frame 0, since guest_frame gives 0 for
        // anything before the base. With now_us 5,000 and block_us 4,000 the block lies at frame 0
        // and the present at frame 44.
        host.base_time_us = std::min(now_us, block_us);
        host.started = true;
        host.output_frame = 0;
    }
    // Due blocks leave before mixing, so the timeline check and the lateness test below see the
    // current output_frame.
    audio_host_pump(s, now_us);
    const std::uint64_t scheduled = guest_frame(host, block_us);
    check_timeline(host, channel, rate, stereo, scheduled);
    MixerChannel& c = host.channels[channel];
    // A timeline kept within the drift limit can still lie behind the read position. The channel
    // then moves up to output_frame and the gap counts as late; the input is still mixed from its
    // first frame, with the interpolation restarted.
    if (c.write_frame < host.output_frame) {
        host.late_frames += host.output_frame - c.write_frame;
        c.write_frame = host.output_frame;
        restart_interpolation(c, rate, stereo);
    } else if (c.input_rate != rate || c.stereo != stereo) {
        restart_interpolation(c, rate, stereo);
    }
    mix_into_ring(host, c, samples.data(), frames, volume_left, volume_right);
    audio_host_pump(s, now_us);
    if (timed) {
        // A clock reading that went backwards counts as 0 instead of wrapping to a huge unsigned
        // time.
        const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(0, platform::clock().now_ns() - begin_ns));
        host.submit_ns_total += ns;
        host.submit_calls += 1;
        host.submit_ns_max = std::max(host.submit_ns_max, ns);
    }
}

void audio_host_tick(std::uint64_t time_us) {
    if (!audio_host_enabled()) {
        return;
    }
    AudioHostState& s = audio_host_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.host.ready) {
        audio_host_pump(s, time_us);
        emit_audio_summary(s, time_us);
    }
}

void audio_host_reset_channel(std::uint32_t channel) {
    AudioHostState& s = audio_host_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (channel < mixer_slots) {
        // Clearing active makes the next submission start a new timeline. Samples already mixed
        // into the ring stay there.
        s.host.channels[channel] = MixerChannel{};
    }
}

// Does nothing unless the mixer is ready, so a second call is harmless. A later submission can
// open the device again with a new ring and time base.
void audio_host_shutdown() {
    AudioHostState& s = audio_host_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    AudioHost& host = s.host;
    if (!host.ready) {
        return;
    }
    if (platform::SoundDevice* device = s.out.device) {
        if (!host.playback) {
            device->restart();
        }
        device->reset();
        // The device points at a block's samples while it is prepared, so the blocks are
        // unprepared before blocks.clear() frees that storage.
        for (std::uint32_t i = 0; i < s.out.blocks.size(); ++i) {
            if (device->prepared(i)) {
                device->unprepare(i);
            }
        }
        device->close();
        s.out.device = nullptr;
        s.out.opened = false;
        s.out.blocks.clear();
    }
    audio_host_finish_capture(host);
    // Swapping with a temporary gives the ring's memory back; clear() would keep its capacity.
    std::vector<std::int32_t>().swap(host.ring);
    host.started = false;
    host.playback = false;
    host.recovering = false;
    host.ready = false;
    host.written_blocks = 0;
    host.output_frame = 0;
    host.last_summary_us = 0;
    host.channels.fill(MixerChannel{});
    if (host.late_frames != 0 || host.overrun_frames != 0) {
        audio_diag_line("shutdown late_frames=" + std::to_string(host.late_frames) +
                        " overrun_frames=" + std::to_string(host.overrun_frames));
    }
    host.late_frames = 0;
    host.overrun_frames = 0;
}

void audio_host_finish_capture_after_error() {
    AudioHostState& s = audio_host_state();
    std::lock_guard<std::mutex> lock(s.mutex);
    finish_wav_capture(s.host);
}

} // namespace mox
