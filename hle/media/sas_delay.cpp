// The wet path: the effect sends, through the delay line with feedback when an effect type is set, at the effect
// volumes.
#include "hle/media/sas_render.h"

#include <algorithm>

namespace mox {

namespace {

// The value is 2^23 - 1. Clamping to it bounds what the feedback loop can build up when loud input
// keeps arriving.
constexpr std::int64_t delay_limit = 8388607; // what a delay line entry holds, either sign
// ANDing with this wraps an index only while sas_delay_entries is a power of two.
constexpr std::uint64_t delay_mask = sas_delay_entries - 1;

// (value x volume) >> 12, in 64 bits and truncated to 32.
std::int32_t scale(std::int64_t value, std::int32_t volume) {
    // A volume of 4096 is a factor of 1. The shift rounds down, so -1 at volume 2048 gives -1, not
    // 0.
    return static_cast<std::int32_t>((value * volume) >> 12);
}

} // namespace

void sas_effect_output(SasCore& core, std::uint32_t count, const std::int32_t* wet, std::int32_t* effect_out) {
    // A negative type bypasses the delay line, which is neither read nor advanced.
    if (core.effect_type < 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
            effect_out[2 * i] = scale(wet[2 * i], core.effect_volume_left);
            effect_out[2 * i + 1] = scale(wet[2 * i + 1], core.effect_volume_right);
        }
        return;
    }
    // sceSasRevType empties the lines, so the first render after a type change starts from silence
    // here.
    if (core.delay_left.size() != sas_delay_entries) {
        core.delay_left.assign(sas_delay_entries, 0);
        core.delay_right.assign(sas_delay_entries, 0);
        core.delay_position = 0;
    }
    // Type 2 with delay 10 gives 146 + 240 + 64 = 450 frames. The bounds keep the read slot
    // different from the one being written.
    const std::int64_t length = std::clamp<std::int64_t>(std::int64_t{73} * std::min(core.effect_type, 8) +
                                                             std::int64_t{24} * core.effect_delay + 64,
                                                         1, sas_delay_entries - 1);
    const std::int64_t feedback = std::clamp(core.effect_feedback, 0, 127);
    std::int32_t* left = core.delay_left.data();
    std::int32_t* right = core.delay_right.data();
    std::uint64_t position = core.delay_position & delay_mask;
    for (std::uint32_t i = 0; i < count; ++i) {
        // The unsigned subtraction may wrap below zero; the mask brings it back into the line.
        const std::uint64_t read = (position - static_cast<std::uint64_t>(length)) & delay_mask;
        const std::int64_t dl = left[read];
        const std::int64_t dr = right[read];
        const std::int64_t wl = wet[2 * i];
        const std::int64_t wr = wet[2 * i + 1];
        // With feedback 64, a delayed 1000 and an input of 200 store 700, while the output takes
        // 1200 before volume.
        left[position] = static_cast<std::int32_t>(std::clamp(feedback * dl / 128 + wl, -delay_limit, delay_limit));
        right[position] = static_cast<std::int32_t>(std::clamp(feedback * dr / 128 + wr, -delay_limit, delay_limit));
        position = (position + 1) & delay_mask;
        effect_out[2 * i] = scale(wl + dl, core.effect_volume_left);
        effect_out[2 * i + 1] = scale(wr + dr, core.effect_volume_right);
    }
    // The next grain continues from here, so echoes cross call boundaries.
    core.delay_position = position;
}

} // namespace mox
