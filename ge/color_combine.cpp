#include "ge/color_combine.h"

#include "ge/raster_math.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace mox {

namespace {

constexpr std::uint32_t channel(std::uint32_t c, int k) { return (c >> (8 * k)) & 0xFF; }

// x / 255 rounded as the GE does: (x + 127) / 255.
constexpr std::uint32_t div255(std::uint32_t x) { return (x + 127) / 255; }

constexpr std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

std::uint32_t to_byte(float unit) { return round_to_byte(unit * 255.0f); }

using Rgba = std::array<float, 4>;

Rgba unit_channels(std::uint32_t c) {
    return {channel(c, 0) / 255.0f, channel(c, 1) / 255.0f, channel(c, 2) / 255.0f, channel(c, 3) / 255.0f};
}

Rgba splat(float f) { return {f, f, f, f}; }

// Factor codes 2 to 9 (the alpha-based ones), shared by source and destination.
Rgba alpha_factor(std::uint32_t code, float sa, float da) {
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

std::uint32_t apply_texture_function(std::uint32_t color, std::uint32_t texel, const GeRasterContext& context) {
    const std::uint32_t ca = channel(color, 3);
    const std::uint32_t ta = channel(texel, 3);
    std::uint32_t rgb[3];
    std::uint32_t alpha = ca;
    const bool ta_on = context.texture_alpha;
    switch (context.texture_function) {
    case 0:
        for (int k = 0; k < 3; ++k) {
            rgb[k] = div255(channel(texel, k) * channel(color, k));
        }
        alpha = ta_on ? div255(ca * ta) : ca;
        break;
    case 1: {
        const std::uint32_t w = ta_on ? ta : 255;
        for (int k = 0; k < 3; ++k) {
            rgb[k] = div255(channel(texel, k) * w + channel(color, k) * (255 - w));
        }
        break;
    }
    case 2:
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t t = channel(texel, k);
            rgb[k] = div255(channel(context.environment_color, k) * t + (255 - t) * channel(color, k));
        }
        alpha = ta_on ? div255(ca * ta) : ca;
        break;
    case 3:
        for (int k = 0; k < 3; ++k) {
            rgb[k] = channel(texel, k);
        }
        alpha = ta_on ? ta : ca;
        break;
    case 4:
        for (int k = 0; k < 3; ++k) {
            rgb[k] = std::min(channel(texel, k) + channel(color, k), 255u);
        }
        alpha = ta_on ? div255(ca * ta) : ca;
        break;
    default:
        for (int k = 0; k < 3; ++k) {
            rgb[k] = channel(texel, k);
        }
        alpha = ta;
        break;
    }
    if (context.color_doubling) {
        for (auto& c : rgb) {
            c = std::min(2 * c, 255u);
        }
    }
    return pack(rgb[0], rgb[1], rgb[2], alpha);
}

std::uint32_t blend_pixel(std::uint32_t source, std::uint32_t destination, const GeRasterContext& context) {
    if (!context.blend_enabled) {
        return source;
    }
    if (context.blend_equation == 0 && context.source_factor == 2 && context.destination_factor == 3) {
        const std::uint32_t sa = channel(source, 3);
        const std::uint32_t r = (channel(source, 0) * sa + channel(destination, 0) * (255 - sa) + 127) / 255;
        const std::uint32_t g = (channel(source, 1) * sa + channel(destination, 1) * (255 - sa) + 127) / 255;
        const std::uint32_t b = (channel(source, 2) * sa + channel(destination, 2) * (255 - sa) + 127) / 255;
        const std::uint32_t a = (sa * sa + (255 - sa) * channel(destination, 3) + 127) / 255;
        return pack(r, g, b, a);
    }
    const Rgba s = unit_channels(source);
    const Rgba d = unit_channels(destination);
    const float sa = s[3];
    const float da = d[3];
    const Rgba f = blend_factor(context.source_factor, d, sa, da, context.fixed_a);
    const Rgba g = blend_factor(context.destination_factor, s, sa, da, context.fixed_b);
    std::uint32_t out[4];
    for (int k = 0; k < 4; ++k) {
        float r;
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
