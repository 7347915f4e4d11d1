#include "ge/scan_convert.h"

#include "ge/color_combine.h"
#include "ge/pixel_pipeline.h"
#include "ge/raster_math.h"
#include "ge/texture_sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mox {

namespace {

bool usable_divisor(float d) { return std::isfinite(d) && std::fabs(d) >= 1e-20f; }

float channel(std::uint32_t c, int k) { return static_cast<float>((c >> (8 * k)) & 0xFF); }

} // namespace

void rasterize_triangle_band(orvix::GuestMemory& memory, const GeRasterContext& context, const GeRasterTriangle& t,
                             std::int32_t first_row, std::int32_t last_row, GeRasterStats& stats) {
    const std::int32_t y_begin = std::max(t.y0, first_row);
    const std::int32_t y_end = std::min(t.y1, last_row);
    const ScreenVertex& v0 = t.v[0];
    const ScreenVertex& v1 = t.v[1];
    const ScreenVertex& v2 = t.v[2];
    const bool positive = t.area > 0;
    const bool clear_depth = context.clear_mode && context.clear_depth_update;
    for (std::int32_t y = y_begin; y <= y_end; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        for (std::int32_t x = t.x0; x <= t.x1; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            float e[3];
            for (int k = 0; k < 3; ++k) {
                e[k] = (px - t.edge_x[k]) * t.edge_dy[k] - (py - t.edge_y[k]) * t.edge_dx[k];
            }
            if (positive ? (e[0] < 0 || e[1] < 0 || e[2] < 0) : (e[0] > 0 || e[1] > 0 || e[2] > 0)) {
                continue;
            }
            const float b0 = e[0] / t.area;
            const float b1 = e[1] / t.area;
            const float b2 = e[2] / t.area;
            const float p0 = b0 * v0.inv_w;
            const float p1 = b1 * v1.inv_w;
            const float p2 = b2 * v2.inv_w;
            const float w = p0 + p1 + p2;
            if (!usable_divisor(w)) {
                continue;
            }
            float q = 1.0f;
            if (t.textured) {
                q = p0 * v0.q + p1 * v1.q + p2 * v2.q;
                if (!usable_divisor(q)) {
                    continue;
                }
            }
            const float z = b0 * v0.z + b1 * v1.z + b2 * v2.z;
            if (t.early_depth) {
                if (!pixel_in_scissor(context, x, y)) {
                    continue;
                }
                ++stats.pixels_tested;
                if (!depth_test(memory, context, x, y, depth16(z), clear_depth)) {
                    continue;
                }
            }
            float u = 0;
            float v = 0;
            if (t.textured) {
                u = (p0 * v0.u + p1 * v1.u + p2 * v2.u) / q;
                v = (p0 * v0.v + p1 * v1.v + p2 * v2.v) / q;
            }
            std::uint32_t color = t.flat_color;
            if (!t.flat) {
                color = 0;
                for (int k = 0; k < 4; ++k) {
                    const float c =
                        (p0 * channel(v0.color, k) + p1 * channel(v1.color, k) + p2 * channel(v2.color, k)) / w;
                    color |= round_to_byte(c) << (8 * k);
                }
            }
            shade_pixel(memory, context, x, y, z, u, v, color, stats, t.early_depth);
        }
    }
}

RectangleRowsJob make_rectangle_rows_job(orvix::GuestMemory& memory, const GeRasterContext& context,
                                         const ScreenVertex& a, const ScreenVertex& b, std::int32_t first_column,
                                         std::int32_t last_column) {
    RectangleRowsJob job;
    job.a = a;
    job.b = b;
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
    const std::int32_t last_column =
        std::min<std::int64_t>(job.last_column, static_cast<std::int64_t>(job.framebuffer_stride) - 1);
    const bool force_depth = job.clear_mode && job.clear_depth_update;
    const std::uint32_t color = job.b.color;
    // Rows and columns stay inside the views: the scissor's rows, the stride's columns.
    last_row = std::min(last_row, context.scissor_y1);
    for (std::int32_t y = std::max(first_row, 0); y <= last_row; ++y) {
        const float fy = job.height == 0.0f ? 0.0f : (static_cast<float>(y) + 0.5f - job.a.y) / job.height;
        for (std::int32_t x = std::max(job.first_column, 0); x <= last_column; ++x) {
            ++stats.pixels_tested;
            const float fx = job.width == 0.0f ? 0.0f : (static_cast<float>(x) + 0.5f - job.a.x) / job.width;
            const float f = (fx + fy) * 0.5f;
            std::uint32_t c = color;
            if (job.textured) {
                const float g = job.a.q + (job.b.q - job.a.q) * std::clamp(f, 0.0f, 1.0f);
                if (!usable_divisor(g)) {
                    continue;
                }
                const float u = (job.a.u + (job.b.u - job.a.u) * fx) / g;
                const float v = (job.a.v + (job.b.v - job.a.v) * fy) / g;
                c = apply_texture_function(c, sample_texture(memory, context.texture, u, v), context);
            }
            if (!job.clear_mode && context.alpha_test_enabled && !alpha_test_passes(context, c)) {
                continue;
            }
            const float z = job.a.z + (job.b.z - job.a.z) * f;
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
