#pragma once

// Where the present pass puts the display image and the two overlays in a swap chain of a given size.

#include "shell/config.h"

#include <cstdint>

namespace mox {

// A quad in clip space: x from left to right, y from top (larger) to bottom.
struct OverlayQuad {
    float left = 0, top = 0, right = 0, bottom = 0;
};

// The same quad in window pixels (top-left corner and size), rounded to the nearest pixel.
struct PixelBox {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelBox&) const = default;
};

// The fps label: 4s x s pixels, s = max(28, H / 28), its top-left corner 16 pixels in from the left and top.
OverlayQuad fps_overlay_quad(std::uint32_t swap_width, std::uint32_t swap_height);
// The settings panel: P x P/2 pixels, P = min(512, 0.46 W), its top-right corner 24 pixels in from the right and top.
OverlayQuad settings_overlay_quad(std::uint32_t swap_width, std::uint32_t swap_height);
PixelBox overlay_pixel_box(const OverlayQuad& quad, std::uint32_t swap_width, std::uint32_t swap_height);

// The display image in the swap chain: the internal size fitted as the display settings say.
ViewportRect present_image_rect(std::uint32_t swap_width, std::uint32_t swap_height, std::uint32_t internal_width,
                                std::uint32_t internal_height, bool stretch, bool integer_scale);

} // namespace mox
