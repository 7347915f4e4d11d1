// Resampling a channel's input to 44,100 Hz into the ring: linear interpolation in integers, the first frame after a
// restart unfiltered.
#include "hle/media/audio_host_state.h"

#include <algorithm>
#include <limits>

namespace mox {

namespace {

std::int32_t clamp_sample(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

// (value * volume) >> 15, clamped to 32 bits.
std::int32_t scale(std::int32_t value, std::uint32_t volume) {
    // The product needs 64 bits. A volume of 16,384 halves the sample, so 10,000 becomes 5,000.
    // The shift rounds negative results down, so -1 at that volume stays -1.
    const std::int64_t scaled = (std::int64_t{value} * std::int64_t{volume}) >> 15;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// Signed overflow is undefined, so the sum is made unsigned and wraps.
std::int32_t add_wrapping(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Writes output frames at the channel's write position; frames at or past the horizon are counted, not written.
class RingWriter {
public:
    // The horizon lies 87,688 frames past the read position. Writing a full ring ahead would add
    // to frames that still wait for the device.
    RingWriter(AudioHost& host, std::uint64_t write_frame, std::uint32_t volume_left, std::uint32_t volume_right)
        : ring_(host.ring.data()), frame_(write_frame), horizon_(host.output_frame + ring_horizon_frames),
          index_((write_frame % ring_frames) * 2), volume_left_(volume_left), volume_right_(volume_right) {}

    void emit(std::int32_t left, std::int32_t right) {
        if (frame_ < horizon_) {
            ring_[index_] = add_wrapping(ring_[index_], scale(left, volume_left_));
            ring_[index_ + 1] = add_wrapping(ring_[index_ + 1], scale(right, volume_right_));
        } else {
            ++overruns_;
        }
        // Frames past the horizon advance the position too, so the channel keeps its place in
        // time.
        ++frame_;
        index_ += 2;
        if (index_ == ring_frames * 2) {
            index_ = 0;
        }
    }

    std::uint64_t frame() const { return frame_; }
    std::uint64_t overruns() const { return overruns_; }

private:
    std::int32_t* ring_;
    std::uint64_t frame_;
    std::uint64_t horizon_;
    std::uint64_t index_;
    std::uint32_t volume_left_;
    std::uint32_t volume_right_;
    std::uint64_t overruns_ = 0;
};

} // namespace

// Makes the next input frame the new starting point of the interpolation. write_frame stays as it
// is, so a caller that moves the channel sets it separately.
void restart_interpolation(MixerChannel& channel, std::int32_t rate, bool stereo) {
    channel.input_rate = rate;
    channel.stereo = stereo;
    channel.primed = false;
    channel.prev_left = 0;
    channel.prev_right = 0;
    channel.input_index = 0;
    channel.phase = 0;
}

void mix_into_ring(AudioHost& host, MixerChannel& channel, const std::int16_t* samples, std::uint32_t frames,
                   std::uint32_t volume_left, std::uint32_t volume_right) {
    constexpr std::int64_t unit = audio_rate;
    RingWriter out(host, channel.write_frame, volume_left, volume_right);
    const std::int64_t rate = channel.input_rate;
    const std::size_t step = channel.stereo ? 2 : 1;
    // Mono input reads the same sample for both sides.
    const std::size_t right_offset = channel.stereo ? 1 : 0;
    bool primed = channel.primed;
    std::int64_t prev_left = channel.prev_left;
    std::int64_t prev_right = channel.prev_right;
    std::int64_t input_index = channel.input_index;
    std::int64_t phase = channel.phase;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::int64_t left = samples[i * step];
        const std::int64_t right = samples[i * step + right_offset];
        if (!primed) {
            primed = true;
            input_index = 0;
            // The frame emitted below is output frame 0, so phase moves to the position of output
            // frame 1.
            phase = rate;
            out.emit(static_cast<std::int32_t>(left), static_cast<std::int32_t>(right));
        } else {
            // The outputs between the previous input frame (base) and this one (limit) are due
            // now. Positions are whole units of 1/44,100 input frame, so no rounding error builds
            // up. At 22,050 Hz the second input frame gives outputs at 22,050 and 44,100, halfway
            // and on the frame itself. At 88,200 Hz it gives none, as phase already lies past the
            // limit.
            const std::int64_t limit = (input_index + 1) * unit;
            const std::int64_t base = input_index * unit;
            // This ends only for a positive rate; audio_host_submit turns 0 into 44,100 and
            // rejects negative rates.
            while (phase <= limit) {
                const std::int64_t f = phase - base;
                out.emit(clamp_sample((left - prev_left) * f / unit + prev_left),
                         clamp_sample((right - prev_right) * f / unit + prev_right));
                phase += rate;
            }
            ++input_index;
        }
        prev_left = left;
        prev_right = right;
    }
    // The state goes back to the channel so that the next submission interpolates across the block
    // boundary.
    channel.primed = primed;
    channel.prev_left = static_cast<std::int32_t>(prev_left);
    channel.prev_right = static_cast<std::int32_t>(prev_right);
    channel.input_index = input_index;
    channel.phase = phase;
    channel.write_frame = out.frame();
    host.overrun_frames += out.overruns();
}

} // namespace mox
