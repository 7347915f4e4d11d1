/*
 * Draws a range of rows of a screen-aligned rectangle, either pixel by pixel with texture, alpha
 * and depth steps or as constant values stored straight into the host buffers. A job carries what
 * its rows need and points to the context, which must outlive it, so separate row ranges can run
 * with separate stats. The two column helpers belong before a fill: clamp the range, then check
 * that it fits, because the fill loop bounds only its rows.
 */
#include "ge/scan_convert.h"

#include "ge/color_combine.h"
#include "ge/host_pixel_path.h"
#include "ge/pixel_pipeline.h"
#include "ge/raster_math.h"
#include "ge/texture_sample.h"

#include <algorithm>
#include <cstring>

namespace mox {

RectangleRowsJob make_rectangle_rows_job(orvix::GuestMemory& memory, const GeRasterContext& context,
                                         const ScreenVertex& a, const ScreenVertex& b, std::int32_t first_column,
                                         std::int32_t last_column) {
    RectangleRowsJob job;
    job.a = a;
    job.b = b;
    // Both keep their sign, so corners in either order interpolate from a: with a.x = 10 and b.x =
    // 2, column 2 gives (2.5 - 10) / -8 = 0.9375.
    job.width = b.x - a.x;
    job.height = b.y - a.y;
    job.first_column = first_column;
    job.last_column = last_column;
    job.textured = context.textured && !context.clear_mode;
    job.memory = &memory;
    job.context = &context;
    job.clear_mode = context.clear_mode;
    job.clear_depth_update = context.clear_depth_update;
    job.clear_color_update = context.clear_color_update;
    job.clear_alpha_update = context.clear_alpha_update;
    job.framebuffer_stride = context.framebuffer_stride;
    job.framebuffer_address = context.framebuffer_address;
    job.bytes_per_pixel = context.bytes_per_pixel;
    job.pixel_format = context.pixel_format;
    job.write_mask = context.write_mask;
    return job;
}

void rasterize_rectangle_rows(const RectangleRowsJob& job, std::int32_t first_row, std::int32_t last_row,
                              GeRasterStats& stats) {
    const GeRasterContext& context = *job.context;
    orvix::GuestMemory& memory = *job.memory;
    // Subtracting in 64 bits turns a stride of 0 into -1, which leaves no columns; in unsigned 32
    // bits it would wrap to a huge limit.
    const std::int32_t last_column =
        std::min<std::int64_t>(job.last_column, static_cast<std::int64_t>(job.framebuffer_stride) - 1);
    const bool force_depth = job.clear_mode && job.clear_depth_update;
    const std::uint32_t color = job.b.color;
    // Rows and columns stay inside the views: the scissor's rows, the stride's columns.
    last_row = std::min(last_row, context.scissor_y1);
    const HostPixelPath path(context, host_views_cover(context, last_column));
    for (std::int32_t y = std::max(first_row, 0); y <= last_row; ++y) {
        const float fy = job.height == 0.0f ? 0.0f : (static_cast<float>(y) + 0.5f - job.a.y) / job.height;
        for (std::int32_t x = std::max(job.first_column, 0); x <= last_column; ++x) {
            ++stats.pixels_tested;
            const float fx = job.width == 0.0f ? 0.0f : (static_cast<float>(x) + 0.5f - job.a.x) / job.width;
            // Depth and q follow the mean of both fractions, so they change along the diagonal: fx
            // 0.25 and fy 0.75 give 0.5.
            const float f = (fx + fy) * 0.5f;
            std::uint32_t c = color;
            if (job.textured) {
                // A pixel centre can lie past corner b: x from 0.3 to 2.3 covers column 2, whose
                // centre gives fx = 2.2 / 2 = 1.1. The clamp keeps g between the corners' q
                // values, while u and v run on past the corner.
                const float g = job.a.q + (job.b.q - job.a.q) * std::clamp(f, 0.0f, 1.0f);
                if (!usable_divisor(g)) {
                    continue;
                }
                const float u = (job.a.u + (job.b.u - job.a.u) * fx) / g;
                const float v = (job.a.v + (job.b.v - job.a.v) * fy) / g;
                c = path.texture_color(memory, context, u, v, c);
            }
            // A pixel rejected here never reaches the depth step, so it changes neither buffer.
            // Clear mode skips the test.
            if (!job.clear_mode && context.alpha_test_enabled && !alpha_test_passes(context, c)) {
                continue;
            }
            const float z = job.a.z + (job.b.z - job.a.z) * f;
            if (path.host) {
                if (path.depth_passes(x, y, depth16(z))) {
                    path.write(context, x, y, c, stats);
                }
                continue;
            }
            if (!depth_test(memory, context, x, y, depth16(z), force_depth)) {
                continue;
            }
            write_destination(memory, context, x, y, c, stats);
        }
    }
}

void fill_rectangle_rows(const RectangleFillJob& job, std::int32_t first_row, std::int32_t last_row,
                         GeRasterStats& stats) {
    const GeRasterContext& context = *job.context;
    const std::uint32_t count = job.column_count;
    last_row = std::min(last_row, context.scissor_y1);
    for (std::int32_t y = std::max(first_row, 0); y <= last_row; ++y) {
        const std::uint64_t row = static_cast<std::uint64_t>(y);
        if (job.write_color) {
            std::uint8_t* p =
                context.host_framebuffer +
                (row * job.framebuffer_stride + static_cast<std::uint32_t>(job.first_column)) * job.bytes_per_pixel;
            // The step within a row comes from the format but the row start from bytes_per_pixel,
            // so they must agree: 4 for format 3, else 2.
            if (job.pixel_format == 3) {
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::memcpy(p + i * 4, &job.color32, 4);
                }
            } else {
                const auto h = static_cast<std::uint16_t>(job.color16);
                for (std::uint32_t i = 0; i < count; ++i) {
                    std::memcpy(p + i * 2, &h, 2);
                }
            }
        }
        if (job.write_depth) {
            // Depth rows step by their own stride: with 512, row 2 and column 10 start at byte (2
            // * 512 + 10) * 2 = 2068.
            std::uint8_t* p =
                context.host_depth + (row * context.depth_stride + static_cast<std::uint32_t>(job.first_column)) * 2;
            const auto d = static_cast<std::uint16_t>(job.depth);
            for (std::uint32_t i = 0; i < count; ++i) {
                std::memcpy(p + i * 2, &d, 2);
            }
        }
        stats.pixels_tested += count;
        stats.pixels_written += count;
    }
}

void clamp_rectangle_columns(const GeRasterContext& context, std::int32_t& first_column, std::int32_t& last_column) {
    first_column = std::max(first_column, 0);
    last_column = static_cast<std::int32_t>(
        std::min<std::int64_t>(last_column, static_cast<std::int64_t>(context.framebuffer_stride) - 1));
}

bool rectangle_fill_fits(const GeRasterContext& context, std::int32_t first_column, std::int32_t last_column,
                         bool write_color, bool write_depth) {
    // The order matters: once first is at least 0 and last is not below it, casting last_column to
    // unsigned cannot wrap.
    if (first_column < 0 || last_column < first_column ||
        static_cast<std::uint32_t>(last_column) >= context.framebuffer_stride) {
        return false;
    }
    if (write_color && context.host_framebuffer == nullptr) {
        return false;
    }
    return !write_depth ||
           (context.host_depth != nullptr && static_cast<std::uint32_t>(last_column) < context.depth_stride);
}

} // namespace mox
