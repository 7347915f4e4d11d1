#pragma once

// Texel coordinates to texel indices, shared by the sampler and the rasteriser's inlined nearest read.

#include "ge/texture_level.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mox {

// floor(f) as an integer; values past +-2^62 (where floats hold no fraction) and NaN saturate first.
inline std::int64_t floor_to_int(float f) {
    constexpr float limit = 4611686018427387904.0f; // 2^62
    if (!(f > -limit)) {
        return f < 0 ? -(std::int64_t{1} << 62) : 0; // NaN becomes 0
    }
    if (f >= limit) {
        return std::int64_t{1} << 62;
    }
    return static_cast<std::int64_t>(std::floor(f));
}

// A texel index mapped into [0, size).
inline std::uint32_t map_index(std::int64_t x, std::int64_t size, bool clamp) {
    if (size <= 0) {
        return 0;
    }
    if (clamp) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(x, 0, size - 1));
    }
    if ((size & (size - 1)) == 0) {
        return static_cast<std::uint32_t>(x & (size - 1));
    }
    const std::int64_t r = x % size;
    return static_cast<std::uint32_t>(r < 0 ? r + size : r);
}

// The column and row of the nearest texel of coordinates (u, v) in the level, each wrapped or clamped by its flag.
inline std::uint32_t nearest_column(const GeTextureLevel& l, float u) {
    return map_index(floor_to_int(u), l.width, l.clamp_u);
}
inline std::uint32_t nearest_row(const GeTextureLevel& l, float v) {
    return map_index(floor_to_int(v), l.height, l.clamp_v);
}

} // namespace mox
