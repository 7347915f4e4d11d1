#pragma once

#include <cstdint>

namespace mox {

// A 16-bit guest colour as RGBA8 (red in bits 0-7): format 0 is 565, 1 is 5551, 2 is 4444 (the numbering of the GE
// texture, palette and framebuffer formats); any other format gives 0xFFFFFFFF. Channels widen by repeating their
// top bits.
inline std::uint32_t expand_rgb16(std::uint32_t value, std::uint32_t format) {
    const auto five = [](std::uint32_t c) { return (c << 3) | (c >> 2); };
    switch (format) {
    case 0: {
        const std::uint32_t r = five(value & 0x1F);
        const std::uint32_t g = (((value >> 5) & 0x3F) << 2) | (((value >> 5) & 0x3F) >> 4);
        const std::uint32_t b = five((value >> 11) & 0x1F);
        return 0xFF000000u | (b << 16) | (g << 8) | r;
    }
    case 1: {
        const std::uint32_t r = five(value & 0x1F);
        const std::uint32_t g = five((value >> 5) & 0x1F);
        const std::uint32_t b = five((value >> 10) & 0x1F);
        const std::uint32_t a = (value & 0x8000) != 0 ? 0xFFu : 0u;
        return (a << 24) | (b << 16) | (g << 8) | r;
    }
    case 2: {
        const std::uint32_t r = (value & 0xF) * 17;
        const std::uint32_t g = ((value >> 4) & 0xF) * 17;
        const std::uint32_t b = ((value >> 8) & 0xF) * 17;
        const std::uint32_t a = ((value >> 12) & 0xF) * 17;
        return (a << 24) | (b << 16) | (g << 8) | r;
    }
    default: return 0xFFFFFFFFu;
    }
}

} // namespace mox
