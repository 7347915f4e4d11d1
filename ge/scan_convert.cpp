#include "ge/scan_convert.h"

#include "ge/color_combine.h"
#include "ge/host_bytes.h"
#include "ge/pixel_pipeline.h"
#include "ge/raster_math.h"
#include "ge/texel_index.h"
#include "ge/texture_sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MOX_RASTER_SSE2 1
#endif

namespace mox {

namespace {

bool usable_divisor(float d) { return std::isfinite(d) && std::fabs(d) >= 1e-20f; }

float channel(std::uint32_t c, int k) { return static_cast<float>((c >> (8 * k)) & 0xFF); }

// A vertex colour's four channels as floats, red first.
struct ColorChannels {
    alignas(16) float c[4];
    explicit ColorChannels(std::uint32_t color) {
        for (int k = 0; k < 4; ++k) {
            c[k] = channel(color, k);
        }
    }
};

// The perspective-correct colour: each channel (p0 c0 + p1 c1 + p2 c2) / w through round_to_byte. The vector form does
// the same single-precision operations in the same order on all four channels at once.
std::uint32_t interpolate_color(const ColorChannels& c0, const ColorChannels& c1, const ColorChannels& c2, float p0,
                                float p1, float p2, float w) {
#ifdef MOX_RASTER_SSE2
    const __m128 n = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(p0), _mm_load_ps(c0.c)),
                                           _mm_mul_ps(_mm_set1_ps(p1), _mm_load_ps(c1.c))),
                                _mm_mul_ps(_mm_set1_ps(p2), _mm_load_ps(c2.c)));
    const __m128 c = _mm_div_ps(n, _mm_set1_ps(w));
    // round_to_byte lane by lane: 0 unless above 0 (NaN too), 255 from 255 on, else the integer part plus one when
    // the (exact) fraction reaches one half.
    const __m128i whole = _mm_cvttps_epi32(c);
    const __m128 fraction = _mm_sub_ps(c, _mm_cvtepi32_ps(whole));
    const __m128i up = _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))), _mm_set1_epi32(1));
    const __m128i top = _mm_castps_si128(_mm_cmpge_ps(c, _mm_set1_ps(255.0f)));
    __m128i r = _mm_add_epi32(whole, up);
    r = _mm_or_si128(_mm_and_si128(top, _mm_set1_epi32(255)), _mm_andnot_si128(top, r));
    r = _mm_and_si128(r, _mm_castps_si128(_mm_cmpgt_ps(c, _mm_setzero_ps())));
    const __m128i words = _mm_packs_epi32(r, r);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
#else
    std::uint32_t color = 0;
    for (int k = 0; k < 4; ++k) {
        color |= round_to_byte((p0 * c0.c[k] + p1 * c1.c[k] + p2 * c2.c[k]) / w) << (8 * k);
    }
    return color;
#endif
}

// The parts of a draw's context that the common triangle path reads, taken once per band: when host is set, the
// depth test and shade_pixel's steps after it run inline on the host views, with the same decisions. That is an
// 8888 framebuffer with its view, no clear mode, early depth (so no alpha test) and, with a depth buffer, its view
// covering every column of the triangle's box.
struct HostPixelPath {
    bool host = false;
    std::uint8_t* framebuffer = nullptr;
    std::uint8_t* depth = nullptr;
    std::uint64_t stride = 0;
    std::uint64_t depth_stride = 0;
    bool depth_test = false;
    bool depth_write = false;
    std::uint32_t depth_function = 0;
    bool textured = false;
    bool nearest_8888 = false; // the level's texels are plain 8888 words in its host view, read nearest
    std::uint32_t write_mask = 0;

    HostPixelPath(const GeRasterContext& c, const GeRasterTriangle& t) {
        host = c.host_framebuffer != nullptr && c.pixel_format == 3 && c.bytes_per_pixel == 4 && !c.clear_mode &&
               !c.alpha_test_enabled && t.early_depth &&
               (c.depth_stride == 0 ||
                (c.host_depth != nullptr && t.x1 < static_cast<std::int64_t>(c.depth_stride)));
        framebuffer = c.host_framebuffer;
        depth = c.depth_stride != 0 ? c.host_depth : nullptr;
        stride = c.framebuffer_stride;
        depth_stride = c.depth_stride;
        depth_test = c.depth_test_enabled;
        depth_write = c.depth_write_enabled;
        depth_function = c.depth_function;
        textured = c.textured;
        const GeTextureLevel& l = c.texture;
        nearest_8888 = !l.bilinear && l.format == 3 && !l.swizzled && l.host_data != nullptr;
        write_mask = c.write_mask;
    }

    // depth_test without force_write, through the host view.
    bool depth_passes(std::int32_t x, std::int32_t y, std::uint32_t z16) const {
        if (depth == nullptr) {
            return true;
        }
        std::uint8_t* p = depth + (static_cast<std::uint64_t>(y) * depth_stride + static_cast<std::uint32_t>(x)) * 2;
        if (depth_test && !compare_by_function(depth_function, z16, load16(p))) {
            return false;
        }
        if (depth_write) {
            store16(p, z16);
        }
        return true;
    }

    // shade_pixel after the depth decision: texture, blend, the masked write.
    void shade(orvix::GuestMemory& memory, const GeRasterContext& c, std::int32_t x, std::int32_t y, float u, float v,
               std::uint32_t color, GeRasterStats& stats) const {
        if (textured) {
            std::uint32_t texel;
            if (nearest_8888) {
                const GeTextureLevel& l = c.texture;
                const std::uint64_t tx = map_index(floor_to_int(u), l.width, l.clamp_u);
                const std::uint64_t ty = map_index(floor_to_int(v), l.height, l.clamp_v);
                texel = load32(l.host_data + (tx + ty * l.buffer_width) * 4);
            } else {
                texel = sample_texture(memory, c.texture, u, v);
            }
            color = apply_texture_function(color, texel, c);
        }
        std::uint8_t* p = framebuffer + (static_cast<std::uint64_t>(y) * stride + static_cast<std::uint32_t>(x)) * 4;
        const std::uint32_t old = load32(p);
        const std::uint32_t written = (old & write_mask) | (blend_pixel(color, old, c) & ~write_mask);
        std::memcpy(p, &written, 4);
        ++stats.pixels_written;
    }
};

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

// Narrows [first, last] to the columns inside edge k, found by bisection on its monotonic inside test.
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
    if ((dy > 0) == positive) { // inside from some column on
        if (inside(first)) {
            return;
        }
        std::int32_t lo = first, hi = last + 1; // inside(lo) false; hi: inside, or past the run
        while (hi - lo > 1) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            (inside(mid) ? hi : lo) = mid;
        }
        first = hi;
    } else { // inside up to some column
        if (inside(last)) {
            return;
        }
        std::int32_t lo = first - 1, hi = last; // inside(hi) false; lo: inside, or before the run
        while (hi - lo > 1) {
            const std::int32_t mid = lo + (hi - lo) / 2;
            (inside(mid) ? lo : hi) = mid;
        }
        last = lo;
    }
}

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
    const bool runs = edges_bounded(t);
    const ColorChannels c0(v0.color), c1(v1.color), c2(v2.color);
    const HostPixelPath path(context, t);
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
        for (std::int32_t x = x_first; x <= x_last; ++x) {
            const float px = static_cast<float>(x) + 0.5f;
            float e[3];
            for (int k = 0; k < 3; ++k) {
                e[k] = edge_value(t, k, px, row_term[k]);
            }
            if (!edge_inside(e[0], positive) || !edge_inside(e[1], positive) || !edge_inside(e[2], positive)) {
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
                if (path.host ? !path.depth_passes(x, y, depth16(z))
                              : !depth_test(memory, context, x, y, depth16(z), clear_depth)) {
                    continue;
                }
            }
            float u = 0;
            float v = 0;
            if (t.textured) {
                u = (p0 * v0.u + p1 * v1.u + p2 * v2.u) / q;
                v = (p0 * v0.v + p1 * v1.v + p2 * v2.v) / q;
            }
            const std::uint32_t color = t.flat ? t.flat_color : interpolate_color(c0, c1, c2, p0, p1, p2, w);
            if (path.host) {
                path.shade(memory, context, x, y, u, v, color, stats);
            } else {
                shade_pixel(memory, context, x, y, z, u, v, color, stats, t.early_depth);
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
