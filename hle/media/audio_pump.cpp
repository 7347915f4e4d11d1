// The pump: due ring frames become 512-frame blocks of 16-bit PCM for the sound device, which is polled through its
// blocks' prepared and done flags; and the reset that starts the ring and the queue policy when the device opens.
#include "hle/media/audio_host_state.h"
#include "platform/sound_device.h"

#include <algorithm>
#include <string>

namespace mox {

namespace {

// The ring holds 32-bit sums of several channels, limited to 16 bits only here: 30,000 + 10,000
// goes out as 32,767.
std::int16_t clamp16(std::int32_t value) { return static_cast<std::int16_t>(std::clamp(value, -32768, 32767)); }

// The 512 ring frames from frame on, clamped into samples (interleaved left/right).
void convert_block(const AudioHost& host, std::uint64_t frame, std::vector<std::int16_t>& samples) {
    std::uint64_t index = (frame % ring_frames) * 2;
    for (std::uint64_t k = 0; k < block_frames * 2; k += 2) {
        samples[k] = clamp16(host.ring[index]);
        samples[k + 1] = clamp16(host.ring[index + 1]);
        index = index + 2 == ring_frames * 2 ? 0 : index + 2;
    }
}

// Clears a block that has left the ring, since the mixer adds to what it finds there. A block can
// cross the ring's end: frame 88,000 starts at index 176,000, so 400 values are cleared there and
// 624 at the front.
void zero_block(AudioHost& host, std::uint64_t frame) {
    std::uint64_t index = (frame % ring_frames) * 2;
    const std::uint64_t first = std::min<std::uint64_t>(block_frames * 2, ring_frames * 2 - index);
    std::fill_n(host.ring.begin() + static_cast<std::ptrdiff_t>(index), first, 0);
    std::fill_n(host.ring.begin(), block_frames * 2 - first, 0);
}

} // namespace

std::uint64_t outstanding_blocks(WaveOutDevice& out) {
    if (out.device == nullptr) {
        return 0;
    }
    std::uint64_t count = 0;
    for (std::uint32_t i = 0; i < out.blocks.size(); ++i) {
        // A finished block stays prepared until the pump unprepares it, so both flags are needed.
        if (out.device->prepared(i) && !out.device->done(i)) {
            ++count;
        }
    }
    return count;
}

void audio_host_pump(AudioHostState& s, std::uint64_t guest_us) {
    AudioHost& host = s.host;
    WaveOutDevice& out = s.out;
    if (!host.started || !host.ready || out.device == nullptr) {
        return;
    }
    platform::SoundDevice& device = *out.device;
    std::uint64_t outstanding = outstanding_blocks(out);
    if (outstanding == 0 && host.playback) { // the device ran dry
        device.pause();
        ++host.underrun_rebuffers;
        host.playback = false;
        host.recovering = true;
    }
    const std::uint64_t target = guest_frame(host, guest_us);
    // The lag is dropped while playing with fewer than 3 blocks queued, which refills the device
    // sooner. For guest frame 5,000 the end is then 5,000 instead of 3,976. Below 1,024 the
    // lagging end is 0, as the unsigned subtraction would wrap.
    const std::uint64_t end = host.playback && outstanding < 3 ? target
                              : target < output_lag_frames     ? 0
                                                               : target - output_lag_frames;
    if (end < host.output_frame + block_frames) {
        return;
    }
    for (;;) {
        // With the default prebuffer this is reached at 8 blocks. Due frames are then thrown away
        // and counted as late, so output_frame keeps up with the guest clock instead of building a
        // backlog.
        if (outstanding >= host.prebuffer_blocks + 2 && host.playback) { // the device's queue is full
            while (end >= host.output_frame + block_frames) {
                zero_block(host, host.output_frame);
                host.output_frame += block_frames;
                host.late_frames += block_frames;
            }
            return;
        }
        const auto index = static_cast<std::uint32_t>(out.next_block);
        // Blocks are reused in turn. A finished one is unprepared before its samples are
        // rewritten; at an unfinished one the pump stops and leaves the ring frames for a later
        // call.
        if (device.prepared(index)) {
            if (!device.done(index)) {
                return; // the device still owns it
            }
            device.unprepare(index);
        }
        std::vector<std::int16_t>& samples = out.blocks[index].samples;
        samples.resize(block_frames * 2);
        // The ring keeps the frames until the device has taken the block, so a failed hand-off retries them.
        convert_block(host, host.output_frame, samples);
        const auto bytes = static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t)) & ~1u;
        if (const std::uint32_t code = device.prepare(index, samples.data(), bytes); code != 0) {
            audio_diag_line("waveOutPrepareHeader failed code=" + std::to_string(code));
            return;
        }
        if (const std::uint32_t code = device.write(index); code != 0) {
            audio_diag_line("waveOutWrite failed code=" + std::to_string(code));
            // Gives the slot back so that the next pump can prepare the same index again.
            device.unprepare(index);
            return;
        }
        // From here on the device has the samples, so the ring space is cleared and the block
        // index and read position move on together.
        zero_block(host, host.output_frame);
        record_capture_block(host, samples);
        out.next_block = (out.next_block + 1) % device_blocks;
        host.output_frame += block_frames;
        ++host.written_blocks;
        if (!host.playback) {
            // The first start waits for prebuffer_blocks, a start after running dry for
            // recovery_blocks: 6 and 8 by default. The count is taken from the device again
            // because blocks may have changed state meanwhile.
            const std::uint64_t needed = host.recovering ? host.recovery_blocks : host.prebuffer_blocks;
            if (outstanding_blocks(out) >= needed) {
                device.restart();
                host.playback = true;
                host.recovering = false;
                audio_diag_line("waveOut started with " + std::to_string(host.written_blocks) + " prebuffered blocks");
            }
        }
        ++outstanding;
        if (end < host.output_frame + block_frames) {
            return;
        }
    }
}

void audio_host_reset(AudioHostState& s) {
    AudioHost& host = s.host;
    host.ring.assign(ring_frames * 2, 0);
    host.output_frame = 0;
    host.written_blocks = 0;
    host.prebuffer_blocks = read_prebuffer_blocks();
    // Two blocks more than the prebuffer, capped so that it stays below the 24 device blocks: 6
    // gives 8, and 22 gives 22.
    host.recovery_blocks = std::min<std::uint64_t>(host.prebuffer_blocks, 20) + 2;
    host.playback = false;
    host.recovering = false;
    host.ready = true;
    audio_host_open_log(host);
    audio_host_open_wav_capture(host);
}

} // namespace mox
