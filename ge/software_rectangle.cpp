/*
 * Draws one rectangle by turning its corners into a pixel box, clipping it and choosing how to
 * write it. A clear with constant values goes to the fill when the host buffers hold the whole
 * column range; everything else is drawn pixel by pixel, on this thread or over the pool depending
 * on size and thread count.
 */
#include "ge/software_rectangle.h"

#include "ge/deferred_batches.h"
#include "ge/pixel_pipeline.h"
#include "ge/raster_pool.h"
#include "ge/scan_convert.h"

#include <algorithm>
#include <cmath>

namespace mox {

namespace {

constexpr float pixel_limit = 1073741824.0f; // 2^30: far outside any framebuffer

std::int32_t ceil_pixel(float f) {
    // Converting a float outside the int32 range is undefined, so the clamp comes first. NaN
    // passes through it, which is why rectangle_box rules NaN out before calling.
    return static_cast<std::int32_t>(std::ceil(std::clamp(f, -pixel_limit, pixel_limit)));
}

bool writes_fill_color(const GeRasterContext& c) {
    // A fill stores whole pixels, so it would overwrite an alpha that the clear leaves alone;
    // format 0 has none to keep.
    return c.clear_color_update && (c.clear_alpha_update || c.pixel_format == 0);
}

bool writes_fill_depth(const GeRasterContext& c, const ScreenVertex& a, const ScreenVertex& b) {
    return c.depth_stride != 0 && c.clear_depth_update && a.z == b.z && c.host_depth != nullptr;
}

} // namespace

RectangleBox rectangle_box(const ScreenVertex& a, const ScreenVertex& b) {
    if (std::isnan(a.x) || std::isnan(a.y) || std::isnan(b.x) || std::isnan(b.y)) {
        return RectangleBox{};
    }
    RectangleBox box;
    box.x0 = ceil_pixel(std::min(a.x, b.x));
    // The far edge is exclusive, so neighbours sharing an edge do not draw a column twice: 0 to 4
    // covers columns 0 to 3, and 4 to 8 covers 4 to 7.
    box.x1 = ceil_pixel(std::max(a.x, b.x)) - 1;
    box.y0 = ceil_pixel(std::min(a.y, b.y));
    box.y1 = ceil_pixel(std::max(a.y, b.y)) - 1;
    return box;
}

RectangleBox clip_rectangle_box(const GeRasterContext& context, const RectangleBox& box) {
    RectangleBox clipped;
    clipped.x0 = std::max(box.x0, context.scissor_x0);
    clipped.x1 = std::min(box.x1, context.scissor_x1);
    clipped.y0 = std::max(box.y0, context.scissor_y0);
    clipped.y1 = std::min(box.y1, context.scissor_y1);
    clamp_rectangle_columns(context, clipped.x0, clipped.x1);
    return clipped;
}

bool rectangle_takes_fill(const GeRasterContext& c, const ScreenVertex& a, const ScreenVertex& b) {
    if (!c.clear_mode) {
        return false;
    }
    // Unequal corner depths fail here when depth is cleared, since the value then varies from
    // pixel to pixel.
    const bool depth = c.depth_stride == 0 || writes_fill_depth(c, a, b) ||
                       (!c.clear_depth_update && !c.depth_test_enabled && !c.depth_write_enabled);
    const bool color =
        (!c.clear_color_update && !c.clear_alpha_update) || (writes_fill_color(c) && c.host_framebuffer != nullptr);
    return depth && color;
}

void draw_software_rectangle(orvix::GuestMemory& memory, const GeRasterContext& context, const ScreenVertex& a,
                             const ScreenVertex& b, GeRasterStats& stats) {
    const RectangleBox box = clip_rectangle_box(context, rectangle_box(a, b));
    if (box.empty()) {
        return;
    }
    // Has to come before raster_thread_count below, which reports 1 until the pool starts.
    start_raster_pool();
    if (rectangle_takes_fill(context, a, b)) {
        RectangleFillJob fill;
        fill.write_color = writes_fill_color(context);
        fill.write_depth = writes_fill_depth(context, a, b);
        // A depth stride narrower than the box fails this check, and the rectangle then takes the
        // general path below.
        if (rectangle_fill_fits(context, box.x0, box.x1, fill.write_color, fill.write_depth)) {
            fill.context = &context;
            fill.framebuffer_stride = context.framebuffer_stride;
            fill.first_column = box.x0;
            fill.bytes_per_pixel = context.bytes_per_pixel;
            fill.pixel_format = context.pixel_format;
            fill.color32 = b.color;
            fill.color16 = context.pixel_format == 3 ? 0 : pack_rgb16(b.color, context.pixel_format);
            fill.column_count = static_cast<std::uint32_t>(box.x1 - box.x0 + 1);
            // Either corner would do: write_depth is set only when both have the same z.
            fill.depth = depth16(a.z);
            fill_rectangle_parallel(fill, box.pixels(), box.y0, box.y1, stats);
            return;
        }
    }
    const RectangleRowsJob job = make_rectangle_rows_job(memory, context, a, b, box.x0, box.x1);
    if (box.pixels() < raster_parallel_pixels_setting() || raster_thread_count() < 2) {
        rasterize_rectangle_rows(job, box.y0, box.y1, stats);
    } else {
        rasterize_rectangle_parallel(job, box.y0, box.y1, stats);
    }
}

} // namespace mox
