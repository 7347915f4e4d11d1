#include "ge/scan_convert.h"

#include "ge/color_combine.h"
#include "ge/host_pixel_path.h"
#include "ge/pixel_pipeline.h"
#include "ge/quad_interpolation.h"
#include "ge/quad_shading.h"
#include "ge/texture_sample.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace mox {

namespace {

// Edge function k at pixel centre column px of a row whose term (py - Y_k) * dX_k is row_term.
float edge_value(const GeRasterTriangle& t, int k, float px, float row_term) {
    return (px - t.edge_x[k]) * t.edge_dy[k] - row_term;
}

bool edge_inside(float e, bool positive) { return positive ? !(e < 0) : !(e > 0); }

// True when every edge value is finite and small enough that no edge function of a pixel in the box overflows: then
// each E_k is monotonic along a row (every rounding step is), so the pixels inside all three edges form one run.
bool edges_bounded(const GeRasterTriangle& t) {
    constexpr float limit = 1e12f;
    for (int k = 0; k < 3; ++k) {
        for (const float f : {t.edge_x[k], t.edge_y[k], t.edge_dx[k], t.edge_dy[k]}) {
            if (!(std::fabs(f) <= limit)) {
                return false;
            }
        }
    }
    return true;
}

// The first column in (lo, hi] where a test that is false up to some column and true from it on holds, given (not
// tested) that it fails at lo and holds at hi. The estimate and the column before it are tried first, so a good
// estimate settles it in two tests; bisection finishes what they leave.
template <class Test>
std::int32_t first_passing_column(std::int32_t lo, std::int32_t hi, float estimate, const Test& test) {
    std::int32_t guess = lo + (hi - lo) / 2;
    if (estimate > static_cast<float>(lo) && estimate < static_cast<float>(hi)) {
        guess = static_cast<std::int32_t>(std::ceil(estimate));
    }
    for (const std::int32_t probe : {guess, guess - 1}) {
        if (probe > lo && probe < hi) {
            (test(probe) ? hi : lo) = probe;
        }
    }
    while (hi - lo > 1) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        (test(mid) ? hi : lo) = mid;
    }
    return hi;
}

// Narrows [first, last] to the columns inside edge k. Along the row the inside test changes at most once; the
// column where the edge function crosses zero is where it is looked for first.
void clip_run_to_edge(const GeRasterTriangle& t, int k, bool positive, float row_term, std::int32_t& first,
                      std::int32_t& last) {
    const auto inside = [&](std::int32_t x) {
        return edge_inside(edge_value(t, k, static_cast<float>(x) + 0.5f, row_term), positive);
    };
    if (first > last) {
        return;
    }
    const float dy = t.edge_dy[k];
    if (dy == 0) { // constant along the row
        if (!inside(first)) {
            last = first - 1;
        }
        return;
    }
    const float crossing = t.edge_x[k] + row_term / dy - 0.5f;
    if ((dy > 0) == positive) { // inside from some column on
        first = first_passing_column(first - 1, last + 1, crossing, inside);
    } else { // inside up to some column
        last = first_passing_column(first - 1, last + 1, crossing, [&](std::int32_t x) { return !inside(x); }) - 1;
    }
}

} // namespace

void rasterize_triangle_band(orvix::GuestMemory& memory, const GeRasterContext& context, const GeRasterTriangle& t,
                             std::int32_t first_row, std::int32_t last_row, GeRasterStats& stats) {
    const std::int32_t y_begin = std::max(t.y0, first_row);
    const std::int32_t y_end = std::min(t.y1, last_row);
    const bool positive = t.area > 0;
    const bool clear_depth = context.clear_mode && context.clear_depth_update;
    const bool runs = edges_bounded(t);
    const HostPixelPath path(context, t);
    const QuadShader shader(path, context, t, y_begin, y_end);
    QuadInterpolator quads(t);
    PixelQuad quad;
    for (std::int32_t y = y_begin; y <= y_end; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        float row_term[3];
        for (int k = 0; k < 3; ++k) {
            row_term[k] = (py - t.edge_y[k]) * t.edge_dx[k];
        }
        std::int32_t x_first = t.x0;
        std::int32_t x_last = t.x1;
        if (runs) {
            for (int k = 0; k < 3; ++k) {
                clip_run_to_edge(t, k, positive, row_term[k], x_first, x_last);
            }
        }
        quads.start_row(row_term);
        for (std::int64_t x0 = x_first; x0 <= x_last; x0 += 4) {
            quads.interpolate(static_cast<std::int32_t>(x0),
                              static_cast<int>(std::min<std::int64_t>(4, x_last - x0 + 1)), quad);
            if (shader.takes(static_cast<std::int32_t>(x0), quad.live)) {
                shader.shade(static_cast<std::int32_t>(x0), y, quad, stats);
                continue;
            }
            for (unsigned live = quad.live; live != 0; live &= live - 1) {
                const int i = std::countr_zero(live);
                const auto x = static_cast<std::int32_t>(x0 + i);
                const float z = quad.z[i];
                if (t.early_depth) {
                    if (!pixel_in_scissor(context, x, y)) {
                        continue;
                    }
                    ++stats.pixels_tested;
                    if (path.host ? !path.depth_passes(x, y, depth16(z))
                                  : !depth_test(memory, context, x, y, depth16(z), clear_depth)) {
                        continue;
                    }
                }
                if (path.host) {
                    path.shade(memory, context, x, y, quad.u[i], quad.v[i], quad.color[i], stats);
                } else {
                    shade_pixel(memory, context, x, y, z, quad.u[i], quad.v[i], quad.color[i], stats, t.early_depth);
                }
            }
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
