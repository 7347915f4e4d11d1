#pragma once

// The colour arithmetic of the software pixel pipeline: texture functions and blending. Colours hold red in bits
// 0-7, green 8-15, blue 16-23 and alpha 24-31.

#include "ge/raster_context.h"

#include <cstdint>

namespace mox {

// The fragment colour combined with the texel by the context's texture function, then doubled when asked.
std::uint32_t apply_texture_function(std::uint32_t color, std::uint32_t texel, const GeRasterContext& context);

// Source over destination by the context's blend state; the source unchanged when blending is off.
std::uint32_t blend_pixel(std::uint32_t source, std::uint32_t destination, const GeRasterContext& context);

} // namespace mox
