/*
 * Turns pixel margins and sizes into clip-space quads and those quads back into whole pixels. Clip
 * space spans 2 units, so a length of n pixels becomes 2n divided by the swap chain's size, and y
 * grows upwards while pixel rows grow downwards. Swap chain sizes of 0 count as 1 in the quad
 * functions.
 */
#include "dx12/overlay_geometry.h"

#include <algorithm>
#include <cmath>

namespace mox {

namespace {

float at_least_one(std::uint32_t v) { return static_cast<float>(std::max<std::uint32_t>(1, v)); }

} // namespace

OverlayQuad fps_overlay_quad(std::uint32_t swap_width, std::uint32_t swap_height) {
    const float w = at_least_one(swap_width);
    const float h = at_least_one(swap_height);
    // At height 1080 the floor gives 38, so the label is 152 x 38 pixels; below 812 the minimum of
    // 28 holds.
    const float s = std::max(28.0f, std::floor(h / 28.0f));
    OverlayQuad q;
    q.left = -1.0f + 32.0f / w;
    q.top = 1.0f - 32.0f / h;
    q.right = q.left + 8.0f * s / w;
    q.bottom = q.top - 2.0f * s / h;
    return q;
}

OverlayQuad settings_overlay_quad(std::uint32_t swap_width, std::uint32_t swap_height) {
    const float w = at_least_one(swap_width);
    const float h = at_least_one(swap_height);
    // Width 1000 gives a 460 x 230 panel, and from about 1113 upwards the cap of 512 holds.
    const float p = std::min(512.0f, 0.46f * w);
    OverlayQuad q;
    q.right = 1.0f - 48.0f / w;
    q.top = 1.0f - 48.0f / h;
    q.left = q.right - 2.0f * p / w;
    q.bottom = q.top - p / h;
    return q;
}

PixelBox overlay_pixel_box(const OverlayQuad& quad, std::uint32_t swap_width, std::uint32_t swap_height) {
    const double w = std::max<std::uint32_t>(1, swap_width);
    const double h = std::max<std::uint32_t>(1, swap_height);
    const auto px = [w](double x) { return static_cast<std::int32_t>(std::lround((x + 1.0) * 0.5 * w)); };
    const auto py = [h](double y) { return static_cast<std::int32_t>(std::lround((1.0 - y) * 0.5 * h)); };
    PixelBox b;
    b.x = px(quad.left);
    b.y = py(quad.top);
    // The size is the difference of the rounded edges, so the box ends exactly where its right and
    // bottom edges round to.
    b.width = px(quad.right) - b.x;
    b.height = py(quad.bottom) - b.y;
    return b;
}

ViewportRect present_image_rect(std::uint32_t swap_width, std::uint32_t swap_height, std::uint32_t internal_width,
                                std::uint32_t internal_height, bool stretch, bool integer_scale) {
    ViewportRect r = fit_viewport(swap_width, swap_height, internal_width, internal_height, stretch, integer_scale);
    // A fit that comes out empty still yields a rectangle of at least one pixel.
    r.width = std::max<std::uint32_t>(1, r.width);
    r.height = std::max<std::uint32_t>(1, r.height);
    return r;
}

} // namespace mox
