#pragma once

#include "ge/texture_level.h"
#include "runtime/guest_memory.h"

#include <cstdint>

namespace mox {

// The CLUT colour (RGBA8) of a raw texel index after the level's shift, mask, offset and index limit; 0xFFFFFFFF
// when the entry lies outside guest memory.
std::uint32_t lookup_clut(const orvix::GuestMemory& memory, const GeTextureLevel& level, std::uint32_t index);

} // namespace mox
