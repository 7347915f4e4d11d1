/*
 * Blends two packed colours in floating point for the cases blend_pixel doesn't handle in
 * integers. Both colours are split into unit channels, each side gets a factor per channel, and
 * the equation's result is packed back into bytes.
 */
#include "ge/color_combine.h"

#include "ge/raster_math.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mox {

namespace {

using color_detail::channel;
using color_detail::pack;

std::uint32_t to_byte(float unit) { return round_to_byte(unit * 255.0f); }

using Rgba = std::array<float, 4>;

Rgba unit_channels(std::uint32_t c) {
    return {channel(c, 0) / 255.0f, channel(c, 1) / 255.0f, channel(c, 2) / 255.0f, channel(c, 3) / 255.0f};
}

Rgba splat(float f) { return {f, f, f, f}; }

// Factor codes 2 to 9 (the alpha-based ones), shared by source and destination.
Rgba alpha_factor(std::uint32_t code, float sa, float da) {
    // The doubled forms stop at one: for code 6 an alpha of 0.4 gives 0.8, and 0.7 gives 1. The
    // default can only be code 9, because blend_factor handles 0 and 1 itself and passes on
    // nothing above 9.
    switch (code) {
    case 2: return splat(sa);
    case 3: return splat(1.0f - sa);
    case 4: return splat(da);
    case 5: return splat(1.0f - da);
    case 6: return splat(std::min(2.0f * sa, 1.0f));
    case 7: return splat(std::min(2.0f * (1.0f - sa), 1.0f));
    case 8: return splat(std::min(2.0f * da, 1.0f));
    default: return splat(std::min(2.0f * (1.0f - da), 1.0f)); // 9
    }
}

Rgba one_minus(const Rgba& c) { return {1.0f - c[0], 1.0f - c[1], 1.0f - c[2], 1.0f - c[3]}; }

// One side's factor: the other side's colour (0), one minus it (1), an alpha form (2-9), the side's fixed colour (10),
// else one.
Rgba blend_factor(std::uint32_t code, const Rgba& other, float sa, float da, std::uint32_t fixed) {
    switch (code) {
    case 0: return other;
    case 1: return one_minus(other);
    case 10: return unit_channels(fixed);
    default: return code <= 9 ? alpha_factor(code, sa, da) : splat(1.0f);
    }
}

} // namespace

std::uint32_t blend_by_factors(std::uint32_t source, std::uint32_t destination, const GeRasterContext& context) {
    const Rgba s = unit_channels(source);
    const Rgba d = unit_channels(destination);
    const float sa = s[3];
    const float da = d[3];
    // Each side is given the opposite colour, so code 0 multiplies the source by the destination
    // and the destination by the source.
    const Rgba f = blend_factor(context.source_factor, d, sa, da, context.fixed_a);
    const Rgba g = blend_factor(context.destination_factor, s, sa, da, context.fixed_b);
    std::uint32_t out[4];
    for (int k = 0; k < 4; ++k) {
        float r;
        // Alpha goes through the same equation as the colour channels. Equations 3 to 5 ignore
        // both factors, while 1 and 2 can go below zero before the conversion to a byte.
        switch (context.blend_equation) {
        case 1: r = s[k] * f[k] - d[k] * g[k]; break;
        case 2: r = d[k] * g[k] - s[k] * f[k]; break;
        case 3: r = std::min(s[k], d[k]); break;
        case 4: r = std::max(s[k], d[k]); break;
        case 5: r = std::fabs(s[k] - d[k]); break;
        default: r = s[k] * f[k] + d[k] * g[k]; break;
        }
        out[k] = to_byte(r);
    }
    return pack(out[0], out[1], out[2], out[3]);
}

} // namespace mox
