#pragma once

#include <cstdint>

namespace mox {

// The display as a vertical-blank wait saw it, handed to the present step by value.
struct PresentRequest {
    std::uint64_t vblank = 0;              // the vertical-blank count after this wait's increment
    std::uint32_t framebuffer_address = 0; // sceDisplaySetFrameBuf's buffer
    std::uint32_t stride = 0;              // its width in pixels
    std::uint32_t pixel_format = 0;        // 0..3
    std::uint32_t width = 0;               // the sceDisplaySetMode size
    std::uint32_t height = 0;
    std::uint32_t game_render_width = 0;  // the game's render size (guest words at 0x08B5698C and 0x08B56990),
    std::uint32_t game_render_height = 0; // 0 when those words are not guest memory
};

} // namespace mox
