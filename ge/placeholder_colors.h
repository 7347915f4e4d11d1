#pragma once

// The colours the GPU path gives a draw in place of its own: the geometry debug colour of a draw, and the tint of a
// texture that cannot be sampled on the GPU.

#include "ge/draw_state_key.h"

#include <cstdint>

namespace mox {

inline std::uint32_t placeholder_mix(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    return h;
}

// The texture's own bits of both hashes: its address, buffer width and format.
inline std::uint32_t placeholder_texture_bits(const GeDrawStateKey& key) {
    return key.texture_address ^ (key.texture_address >> 11) ^ (key.texture_buffer_width * 0x9E3779B9u) ^
           (key.texture_format * 0x85EBCA6Bu);
}

// One colour per draw (RGBA8, red in the low byte), from its texture, primitive type and vertex count.
inline std::uint32_t geometry_debug_color(const GeDrawStateKey& key) {
    const std::uint32_t h =
        placeholder_texture_bits(key) ^ (key.prim_type * 0xC2B2AE35u) ^ key.vertex_count;
    return placeholder_mix(h) | 0xFF303030u;
}

// The tint of the draw's texture: each of red, green and blue at least 0x48; alpha 0.
inline std::uint32_t missing_texture_tint(const GeDrawStateKey& key) {
    return (placeholder_mix(placeholder_texture_bits(key)) & 0x00FFFFFFu) | 0x00484848u;
}

// A vertex colour under the tint: the tint itself with texture function 3 or a near-black vertex (red, green and
// blue all below 5), else each channel times the tint's, divided by 255 rounding to nearest; alpha 255.
inline std::uint32_t tinted_vertex_color(std::uint32_t color, std::uint32_t tint, std::uint32_t texture_function) {
    const auto channel = [](std::uint32_t c, int shift) { return (c >> shift) & 0xFFu; };
    if (texture_function == 3 || (channel(color, 0) < 5 && channel(color, 8) < 5 && channel(color, 16) < 5)) {
        return tint | 0xFF000000u;
    }
    std::uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        out |= ((channel(color, shift) * channel(tint, shift) + 127) / 255) << shift;
    }
    return out;
}

} // namespace mox
