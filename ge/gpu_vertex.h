#pragma once

#include <cstdint>

namespace mox {

// One staged vertex of the GPU path: model or world space for hardware-transform draws, screen space for draws the
// CPU transformed. Texture coordinates are not multiplied by the texture size.
struct GpuVertex {
    float x = 0, y = 0, z = 0, w = 1;
    std::uint32_t color = 0xFFFFFFFF; // RGBA8, red in bits 0-7
    float u = 0, v = 0;
    float fog = 1;
    float q = 1;
};

} // namespace mox
