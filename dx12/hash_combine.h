#pragma once

#include <cstdint>

namespace mox {

// Folds value into seed: seed ^ (value + 0x9E3779B97F4A7C15 + (seed << 6) + (seed >> 2)), modulo 2^64. The texture
// key and the sampler key are built from it.
inline constexpr std::uint64_t hash_combine64(std::uint64_t seed, std::uint64_t value) {
    return seed ^ (value + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2));
}

} // namespace mox
