#pragma once

// The colour arithmetic of the software pixel pipeline: texture functions and blending. Colours hold red in bits
// 0-7, green 8-15, blue 16-23 and alpha 24-31.

#include "ge/raster_context.h"

#include <algorithm>
#include <cstdint>

namespace mox {

namespace color_detail {

constexpr std::uint32_t channel(std::uint32_t c, int k) { return (c >> (8 * k)) & 0xFF; }

// x / 255 rounded as the GE does: (x + 127) / 255.
constexpr std::uint32_t div255(std::uint32_t x) { return (x + 127) / 255; }

constexpr std::uint32_t pack(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

} // namespace color_detail

// The fragment colour combined with the texel by the context's texture function, then doubled when asked.
inline std::uint32_t apply_texture_function(std::uint32_t color, std::uint32_t texel, const GeRasterContext& context) {
    using color_detail::channel;
    using color_detail::div255;
    using color_detail::pack;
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

// Source and destination through the context's blend equation and factors, in unit floats.
std::uint32_t blend_by_factors(std::uint32_t source, std::uint32_t destination, const GeRasterContext& context);

// Source over destination by the context's blend state; the source unchanged when blending is off. Source alpha over
// one minus it, the common case, runs in integers.
inline std::uint32_t blend_pixel(std::uint32_t source, std::uint32_t destination, const GeRasterContext& context) {
    using color_detail::channel;
    using color_detail::div255;
    if (!context.blend_enabled) {
        return source;
    }
    if (context.blend_equation != 0 || context.source_factor != 2 || context.destination_factor != 3) {
        return blend_by_factors(source, destination, context);
    }
    const std::uint32_t sa = channel(source, 3);
    const auto mix = [&](int k) { return div255(channel(source, k) * sa + channel(destination, k) * (255 - sa)); };
    return color_detail::pack(mix(0), mix(1), mix(2), mix(3));
}

} // namespace mox
