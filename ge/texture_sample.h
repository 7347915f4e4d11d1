#pragma once

// Filtered texel reads of the software pixel pipeline.

#include "ge/texture_level.h"
#include "runtime/guest_memory.h"

#include <cstdint>

namespace mox {

// The level's colour at texel coordinates (u, v): nearest or bilinear by the level's flag, wrapping or clamping
// each axis by its flag.
std::uint32_t sample_texture(const orvix::GuestMemory& memory, const GeTextureLevel& level, float u, float v);

} // namespace mox
