#pragma once

// The render path of the sceSasCore mixer: the voices into a dry and a wet accumulator, the wet sum through the
// delay effect, and the sum into one grain of 16-bit guest output. All integer arithmetic; accumulators are signed
// 32-bit, two entries (left, right) per frame. Guest data is read through checked ranges: unreadable or exhausted
// VAG data stops its voice, and nothing in a render fails.

#include "hle/media/sas_core.h"

#include <cstdint>
#include <vector>

namespace orvix {
class GuestMemory;
}

namespace mox {

// The next decoded sample of a VAG voice into sample; false when the data has none (ended, exhausted without loop,
// or not in guest memory).
bool refill_vag_block(const orvix::GuestMemory& memory, SasVoice& voice, std::int16_t& sample);
inline bool decode_vag_block(const orvix::GuestMemory& memory, SasVoice& voice, std::int16_t& sample) {
    if (voice.block_index < vag_block_samples) {
        sample = voice.block_samples[voice.block_index++];
        return true;
    }
    return refill_vag_block(memory, voice, sample);
}

// Fills dry and wet (resized to 2 x count and zeroed, keeping their storage) from every playing voice that is not
// paused, running each one's envelope and source count samples or until it stops.
void mix_sas_voices(const orvix::GuestMemory& memory, SasCore& core, std::uint32_t count,
                    std::vector<std::int32_t>& dry, std::vector<std::int32_t>& wet);

// The wet path: effect_out (2 x count entries) from wet, through the delay effect when the effect type is 0 or more,
// scaled by the effect volumes.
void sas_effect_output(SasCore& core, std::uint32_t count, const std::int32_t* wet, std::int32_t* effect_out);

// The interleaved render: count frames at address (valid guest memory for count x 4 bytes), dry plus wet as
// switched on, added to the samples already there scaled by mix_left and mix_right (4,096 is unity) when with_mix,
// and clipped to 16 bits.
void sas_mix_output(orvix::GuestMemory& memory, SasCore& core, std::uint32_t address, std::uint32_t count,
                    bool with_mix, std::uint32_t mix_left, std::uint32_t mix_right);

// The planar render: one grain of dry left, dry right, wet left and wet right planes at address (valid for grain x 8
// bytes), each clipped to 16 bits; no effect, no volumes, no dry or wet switches.
void sas_planar_output(orvix::GuestMemory& memory, SasCore& core, std::uint32_t address);

// The diagnostic line of render call n (named "core" or "core-with-mix"): calls 1 to 8 and every 256th.
void sas_log_call(const char* name, std::uint64_t n);

} // namespace mox
