/*
 * Samples a texture level at fractional texel coordinates. Nearest filtering is a single fetch;
 * bilinear filtering maps a 2 x 2 neighbourhood into the level, reads its four colours and blends
 * them along x, then along y. Swizzled CLUT4 levels with both host views take a shorter read that
 * gives the same colours.
 */
#include "ge/texture_sample.h"

#include "ge/clut.h"
#include "ge/texel_index.h"
#include "ge/texture_decode.h"

#include <algorithm>
#include <cmath>

namespace mox {

namespace {

// Adding 0.5 before truncation rounds to nearest: 10 to 20 at 0.25 is 12.5, giving 13. The negated
// test also sends NaN to 0, since converting it to an integer is undefined.
std::uint32_t lerp_channel(std::uint32_t a, std::uint32_t b, float f) {
    const float c = static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * f + 0.5f;
    if (!(c > 0.0f)) {
        return 0;
    }
    return c >= 255.0f ? 255u : static_cast<std::uint32_t>(c);
}

std::uint32_t lerp_color(std::uint32_t a, std::uint32_t b, float f) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        out |= lerp_channel((a >> (8 * k)) & 0xFF, (b >> (8 * k)) & 0xFF, f) << (8 * k);
    }
    return out;
}

// The two texels (x0, y) and (x1, y) of a swizzled CLUT4 level, read from its host views: the byte once when both
// nibbles lie in it. Equal to fetch_texel of each.
void clut4_texel_pair(const orvix::GuestMemory& memory, const GeTextureLevel& level, std::uint32_t x0, std::uint32_t x1,
                      std::uint32_t y, std::uint32_t& c0, std::uint32_t& c1) {
    const std::uint32_t b0 = level.host_data[texel_byte_offset(level, x0, y)];
    // Columns 6 and 7 share a byte; a wrapped pair such as 63 and 0 does not.
    const std::uint32_t b1 = (x0 >> 1) == (x1 >> 1) ? b0 : level.host_data[texel_byte_offset(level, x1, y)];
    // Even columns take the low nibble: byte 0x5A holds index 10, then 5.
    c0 = lookup_clut(memory, level, (x0 & 1) != 0 ? b0 >> 4 : b0 & 0xF); // through the host CLUT view
    c1 = lookup_clut(memory, level, (x1 & 1) != 0 ? b1 >> 4 : b1 & 0xF);
}

} // namespace

std::uint32_t sample_texture(const orvix::GuestMemory& memory, const GeTextureLevel& level, float u, float v) {
    if (!level.bilinear) {
        return fetch_texel(memory, level, nearest_column(level, u), nearest_row(level, v));
    }
    const std::int64_t width = level.width;
    const std::int64_t height = level.height;
    // Texel centres lie at halves, so u = 3.0 weighs columns 2 and 3 equally.
    const float s = u - 0.5f;
    const float t = v - 0.5f;
    const std::int64_t x0 = floor_to_int(s);
    const std::int64_t y0 = floor_to_int(t);
    // Weights use the unmapped column: u = 0.25 gives x0 = -1 and fx = 0.75, whichever texel -1
    // maps to.
    const float fx = s - static_cast<float>(x0);
    const float fy = t - static_cast<float>(y0);
    const std::uint32_t tx0 = map_index(x0, width, level.clamp_u);
    const std::uint32_t tx1 = map_index(x0 + 1, width, level.clamp_u);
    const std::uint32_t ty0 = map_index(y0, height, level.clamp_v);
    const std::uint32_t ty1 = map_index(y0 + 1, height, level.clamp_v);
    std::uint32_t c00, c10, c01, c11;
    if (level.format == tex_format::clut4 && level.swizzled && level.host_data != nullptr &&
        level.host_clut != nullptr) {
        clut4_texel_pair(memory, level, tx0, tx1, ty0, c00, c10);
        // Both rows coincide when clamped past an edge or when the level has one row.
        if (ty1 == ty0) {
            c01 = c00;
            c11 = c10;
        } else {
            clut4_texel_pair(memory, level, tx0, tx1, ty1, c01, c11);
        }
    } else {
        c00 = fetch_texel(memory, level, tx0, ty0);
        c10 = fetch_texel(memory, level, tx1, ty0);
        c01 = fetch_texel(memory, level, tx0, ty1);
        c11 = fetch_texel(memory, level, tx1, ty1);
    }
    // Each pass rounds to 8 bits, so the order of the axes can affect the result.
    return lerp_color(lerp_color(c00, c10, fx), lerp_color(c01, c11, fx), fy);
}

} // namespace mox
