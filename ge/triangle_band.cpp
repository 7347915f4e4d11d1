#include "ge/triangle_band.h"

#include "base/force_inline.h"
#include "ge/color_combine.h"
#include "ge/host_pixel_path.h"
#include "ge/oct_interpolation.h"
#include "ge/oct_shading.h"
#include "ge/pixel_pipeline.h"
#include "ge/quad_interpolation.h"
#include "ge/quad_shading.h"
#include "ge/scan_convert.h"

#include <algorithm>
#include <bit>
#include <cmath>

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
// tested) that it fails at lo and holds at hi. The estimate (held to the range) and the column before it are tried
// first, so a good estimate settles it in two tests, or one where the edge misses the row's columns; bisection
// finishes what they leave.
template <class Test>
MOX_FORCE_INLINE std::int32_t first_passing_column(std::int32_t lo, std::int32_t hi, float estimate, const Test& test) {
    std::int32_t guess = lo + (hi - lo) / 2; // NaN
    if (estimate <= static_cast<float>(lo)) {
        guess = lo + 1;
    } else if (estimate >= static_cast<float>(hi)) {
        guess = hi;
    } else if (estimate > static_cast<float>(lo)) {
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

// The run of a row's columns inside all three edges. Along a row each edge's inside test changes at most once; the
// column where the edge function crosses zero, estimated once a row with the edge's reciprocal slope, is where it is
// looked for first.
class EdgeRuns {
public:
    explicit EdgeRuns(const GeRasterTriangle& t) : t_(t), positive_(t.area > 0) {
        for (int k = 0; k < 3; ++k) {
            const float dy = t.edge_dy[k];
            inverse_dy_[k] = dy != 0 ? 1.0f / dy : 0.0f;
            rising_[k] = (dy > 0) == positive_;
        }
    }

    // Narrows [first, last] to the columns inside every edge of the row with these terms.
    MOX_FORCE_INLINE void clip(const float row_term[3], std::int32_t& first, std::int32_t& last) const {
        for (int k = 0; k < 3; ++k) {
            clip_to_edge(k, row_term[k], first, last);
        }
    }

private:
    MOX_FORCE_INLINE void clip_to_edge(int k, float row_term, std::int32_t& first, std::int32_t& last) const {
        const auto inside = [&](std::int32_t x) {
            return edge_inside(edge_value(t_, k, static_cast<float>(x) + 0.5f, row_term), positive_);
        };
        if (first > last) {
            return;
        }
        if (t_.edge_dy[k] == 0) { // constant along the row
            if (!inside(first)) {
                last = first - 1;
            }
            return;
        }
        const float crossing = t_.edge_x[k] + row_term * inverse_dy_[k] - 0.5f;
        if (rising_[k]) { // inside from some column on
            first = first_passing_column(first - 1, last + 1, crossing, inside);
        } else { // inside up to some column
            last = first_passing_column(first - 1, last + 1, crossing, [&](std::int32_t x) { return !inside(x); }) - 1;
        }
    }

    const GeRasterTriangle& t_;
    bool positive_;
    float inverse_dy_[3];
    bool rising_[3];
};

// The band with Lanes interpolating Lanes::quads quads a step.
template <class Lanes>
MOX_FORCE_INLINE void rasterize_band(orvix::GuestMemory& memory, const GeRasterContext& context,
                                     const GeRasterTriangle& t, std::int32_t first_row, std::int32_t last_row,
                                     GeRasterStats& stats) {
    const std::int32_t y_begin = std::max(t.y0, first_row);
    const std::int32_t y_end = std::min(t.y1, last_row);
    const bool clear_depth = context.clear_mode && context.clear_depth_update;
    const bool runs = edges_bounded(t);
    const EdgeRuns edge_runs(t);
    const HostPixelPath path(context, t);
    const QuadShader shader(path, context, t, y_begin, y_end);
    Lanes lanes(t);
    PixelQuad quads[Lanes::quads];
    for (std::int32_t y = y_begin; y <= y_end; ++y) {
        const float py = static_cast<float>(y) + 0.5f;
        float row_term[3];
        for (int k = 0; k < 3; ++k) {
            row_term[k] = (py - t.edge_y[k]) * t.edge_dx[k];
        }
        std::int32_t x_first = t.x0;
        std::int32_t x_last = t.x1;
        if (runs) {
            edge_runs.clip(row_term, x_first, x_last);
        }
        lanes.start_row(row_term);
        for (std::int64_t x_step = x_first; x_step <= x_last; x_step += 4 * Lanes::quads) {
            lanes.interpolate(static_cast<std::int32_t>(x_step),
                              static_cast<int>(std::min<std::int64_t>(4 * Lanes::quads, x_last - x_step + 1)), quads);
#ifdef MOX_AVX2_FLAVOUR
            if constexpr (Lanes::quads == 2) {
                const unsigned live = quads[0].live | (quads[1].live << 4);
                if (live != 0 && shader.takes_eight(static_cast<std::int32_t>(x_step), live)) {
                    shader.shade_eight(static_cast<std::int32_t>(x_step), y, quads, stats);
                    continue;
                }
            }
#endif
            for (int h = 0; h < Lanes::quads; ++h) {
                const PixelQuad& quad = quads[h];
                const auto x0 = static_cast<std::int32_t>(x_step + 4 * h);
                if (quad.live == 0) {
                    continue;
                }
                if (shader.takes(x0, quad.live)) {
                    shader.shade(x0, y, quad, stats);
                    continue;
                }
                for (unsigned live = quad.live; live != 0; live &= live - 1) {
                    const int i = std::countr_zero(live);
                    const std::int32_t x = x0 + i;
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
                        shade_pixel(memory, context, x, y, z, quad.u[i], quad.v[i], quad.color[i], stats,
                                    t.early_depth);
                    }
                }
            }
        }
    }
}

} // namespace

void rasterize_triangle_band_baseline(orvix::GuestMemory& memory, const GeRasterContext& context,
                                      const GeRasterTriangle& t, std::int32_t first_row, std::int32_t last_row,
                                      GeRasterStats& stats) {
    rasterize_band<QuadInterpolator>(memory, context, t, first_row, last_row, stats);
}

bool triangle_band_avx2_available() {
#ifdef MOX_AVX2_FLAVOUR
    return orvix::host_has_avx2();
#else
    return false;
#endif
}

#ifdef MOX_AVX2_FLAVOUR
MOX_TARGET_AVX2 void rasterize_triangle_band_avx2(orvix::GuestMemory& memory, const GeRasterContext& context,
                                                  const GeRasterTriangle& t, std::int32_t first_row,
                                                  std::int32_t last_row, GeRasterStats& stats) {
    rasterize_band<OctInterpolator>(memory, context, t, first_row, last_row, stats);
}
#endif

void rasterize_triangle_band(orvix::GuestMemory& memory, const GeRasterContext& context, const GeRasterTriangle& t,
                             std::int32_t first_row, std::int32_t last_row, GeRasterStats& stats) {
#ifdef MOX_AVX2_FLAVOUR
    static const bool avx2 = orvix::host_has_avx2();
    if (avx2) {
        rasterize_triangle_band_avx2(memory, context, t, first_row, last_row, stats);
        return;
    }
#endif
    rasterize_triangle_band_baseline(memory, context, t, first_row, last_row, stats);
}

} // namespace mox
