#pragma once

#include <cmath>
#include <cstdint>

namespace mox {

// c rounded to the nearest integer, halves away from zero, clamped to [0, 255]; NaN gives 0.
inline std::uint32_t round_to_byte(float c) {
    if (!(c > 0.0f)) {
        return 0;
    }
    if (c >= 255.0f) {
        return 255;
    }
    const auto i = static_cast<std::uint32_t>(c);
    return i + (c - static_cast<float>(i) >= 0.5f ? 1u : 0u); // the difference is exact below 256
}

// A divisor the interpolation may use: finite and at least 1e-20 in size.
inline bool usable_divisor(float d) { return std::isfinite(d) && std::fabs(d) >= 1e-20f; }

} // namespace mox
