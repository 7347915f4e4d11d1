/*
 * Takes transformed vertices to the screen and turns them into pixels or triangle records. Points
 * and lines go straight to shade_pixel, while triangles are appended to the caller's vector.
 * Vertices not marked through arrive in clip coordinates, and the visibility or clip tests must
 * run before viewport_step, which overwrites those coordinates with screen positions. Clear mode
 * switches off culling, flat shading and texturing throughout.
 */
#include "ge/primitive_setup.h"

#include "ge/clip.h"
#include "ge/pixel_pipeline.h"
#include "ge/raster_math.h"
#include "ge/vertex_math.h"

#include <algorithm>
#include <cmath>

namespace mox {

namespace {

constexpr float pixel_limit = 1073741824.0f; // 2^30: far outside any framebuffer

// floor(f) as a pixel coordinate; values outside +-2^30 and NaN saturate to coordinates no framebuffer holds.
std::int32_t to_pixel(float f) {
    if (!(f > -pixel_limit)) {
        return -static_cast<std::int32_t>(pixel_limit); // also NaN
    }
    if (f >= pixel_limit) {
        return static_cast<std::int32_t>(pixel_limit);
    }
    // Flooring sends -0.5 to -1, off the screen; a plain cast would truncate it to 0 and draw it
    // in the first column or row.
    return static_cast<std::int32_t>(std::floor(f));
}

std::int32_t to_pixel_ceil(float f) {
    // Values at or beyond the limit and NaN fail this test and get to_pixel's saturated results.
    if (f > -pixel_limit && f < pixel_limit) {
        return static_cast<std::int32_t>(std::ceil(f));
    }
    return to_pixel(f);
}

bool clip_depth(const GeRegisterFile& r) { return (r.words[0x1C] & 1) != 0; }
bool clear_mode(const GeRegisterFile& r) { return (r.words[0xD3] & 1) != 0; }

// The point tests of a transformed vertex: w positive and finite, inside the planes.
bool point_visible(const GeRegisterFile& registers, const ScreenVertex& v) {
    // Written as a negation so that NaN is rejected too. The 1e-12 floor is the one viewport_step
    // applies before it divides by w.
    if (!(v.w > 0.0f) || !std::isfinite(v.w) || v.w < 1e-12f) {
        return false;
    }
    const bool depth = clip_depth(registers);
    // The z planes count only while clip_depth is on; otherwise a vertex of any depth passes.
    return -v.w <= v.x && v.x <= v.w && -v.w <= v.y && v.y <= v.w && (!depth || (-v.w <= v.z && v.z <= v.w));
}

void note_on_screen(const ScreenVertex& v, GeRasterStats& stats) {
    // Infinite or NaN coordinates would spoil the running bounds, so such a vertex is not counted
    // at all.
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) {
        return;
    }
    ++stats.vertices_on_screen;
    if (!stats.bounds_valid) {
        stats.bounds_valid = true;
        // The first vertex sets both ends of the bounds, so whatever they held before never enters
        // a minimum or maximum.
        stats.min_x = stats.max_x = v.x;
        stats.min_y = stats.max_y = v.y;
    } else {
        stats.min_x = std::min(stats.min_x, v.x);
        stats.max_x = std::max(stats.max_x, v.x);
        stats.min_y = std::min(stats.min_y, v.y);
        stats.max_y = std::max(stats.max_y, v.y);
    }
    stats.max_abs_coordinate = std::max({stats.max_abs_coordinate, std::fabs(v.x), std::fabs(v.y)});
}

// The steps i of 0..n whose pixel can lie in [low, high] along one axis running from a by d, as a range of t.
void axis_t_range(double a, double d, double low, double high, double& t_low, double& t_high) {
    if (d == 0.0) {
        // With no movement along this axis the line is either wholly inside the range or wholly
        // outside it. The range 1 to 0 marks it as empty, and a later call for the other axis can
        // only narrow it further.
        if (a < low || a >= high + 1.0) {
            t_low = 1.0;
            t_high = 0.0;
        }
        return;
    }
    double t0 = (low - a) / d;
    // Pixel high covers coordinates up to high + 1. Running from 0 by 100 with low 10 and high 19
    // gives t from 0.1 to 0.2. A negative d yields the two limits in reverse order, hence the
    // swap.
    double t1 = (high + 1.0 - a) / d;
    if (t0 > t1) {
        std::swap(t0, t1);
    }
    t_low = std::max(t_low, t0);
    t_high = std::min(t_high, t1);
}

void emit_triangle(const GeRegisterFile& registers, const GeRasterContext& context, const ScreenVertex& a,
                   const ScreenVertex& b, const ScreenVertex& c, GeRasterStats& stats,
                   std::vector<GeRasterTriangle>& triangles, bool for_gpu) {
    // Twice the signed area: (0, 0), (10, 0), (0, 10) gives -100. Triangles of almost no area are
    // dropped because interpolation later divides by this value.
    const float area = (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
    if (!std::isfinite(area) || std::fabs(area) < 1e-8f) {
        return;
    }
    const auto& r = registers.words;
    const bool clear = clear_mode(registers);
    bool flat = false;
    if (!clear) {
        // With culling on, a clear bit in word 0x9B drops triangles of negative area and a set bit
        // drops those of positive area.
        if ((r[0x1D] & 1) != 0 && (area < 0) != ((r[0x9B] & 1) != 0)) {
            ++stats.culled_triangles;
            return;
        }
        flat = (r[0x50] & 1) == 0;
        if (flat) {
            ++stats.flat_primitives;
        }
    }
    if (!context.valid) {
        return;
    }
    GeRasterTriangle t;
    t.v[0] = a;
    t.v[1] = b;
    t.v[2] = c;
    // Flat shading takes the colour of the last vertex, as rasterize_line does with its second
    // end.
    t.flat_color = c.color;
    t.area = area;
    t.flat = flat;
    if (!for_gpu) {
        // The box is inclusive at both ends and clamped to the scissor, so one whose end lies
        // before its start has no pixel to draw.
        t.x0 = std::max(to_pixel(std::min({a.x, b.x, c.x})), context.scissor_x0);
        t.x1 = std::min(to_pixel_ceil(std::max({a.x, b.x, c.x})), context.scissor_x1);
        t.y0 = std::max(to_pixel(std::min({a.y, b.y, c.y})), context.scissor_y0);
        t.y1 = std::min(to_pixel_ceil(std::max({a.y, b.y, c.y})), context.scissor_y1);
        if (t.x1 < t.x0 || t.y1 < t.y0) {
            return;
        }
        t.textured = context.textured && !clear;
        // The same rule as in shade_pixel: depth may be settled before texturing unless an alpha
        // test can still reject the pixel.
        t.early_depth = clear || !context.alpha_test_enabled;
        // Edge k lies opposite vertex k: edge 0 runs from b to c. Its edge function divided by the
        // area is therefore 1 at vertex k and 0 along the edge, which makes it that vertex's
        // weight. Reordering the edges would mix up the attributes.
        t.edge_x[0] = b.x;
        t.edge_x[1] = c.x;
        t.edge_x[2] = a.x;
        t.edge_y[0] = b.y;
        t.edge_y[1] = c.y;
        t.edge_y[2] = a.y;
        t.edge_dx[0] = c.x - b.x;
        t.edge_dx[1] = a.x - c.x;
        t.edge_dx[2] = b.x - a.x;
        t.edge_dy[0] = c.y - b.y;
        t.edge_dy[1] = a.y - c.y;
        t.edge_dy[2] = b.y - a.y;
    }
    triangles.push_back(t);
}

} // namespace

bool viewport_step(const GeRegisterFile& registers, ScreenVertex& v) {
    if (!std::isfinite(v.w) || std::fabs(v.w) < 1e-12f) {
        return false;
    }
    // The offsets are in sixteenths of a pixel: 0x7000 means 1792.
    const float offset_x = static_cast<float>(registers.words[0x4C] & 0xFFFF) / 16.0f;
    const float offset_y = static_cast<float>(registers.words[0x4D] & 0xFFFF) / 16.0f;
    // Divide by w, scale, add the centre, subtract the offset: x/w of 0.5 with scale 240, centre
    // 2048 and offset 1808 lands on 360.
    const float sx = v.x / v.w * register_float(registers, 0x42) + register_float(registers, 0x45) - offset_x;
    const float sy = v.y / v.w * register_float(registers, 0x43) + register_float(registers, 0x46) - offset_y;
    const float sz = v.z / v.w * register_float(registers, 0x44) + register_float(registers, 0x47);
    // The vertex is changed only after all three results prove finite, so a failed call leaves it
    // as it was.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sz)) {
        return false;
    }
    v.x = sx;
    v.y = sy;
    v.z = sz;
    // w itself stays in place; its inverse is what the line and triangle interpolation weigh
    // attributes with.
    v.inv_w = 1.0f / v.w;
    return true;
}

void rasterize_point(orvix::GuestMemory& memory, const GeRegisterFile& registers, const GeRasterContext& context,
                     const ScreenVertex& vertex, bool through, GeRasterStats& stats) {
    ScreenVertex v = vertex;
    if (!through && (!point_visible(registers, v) || !viewport_step(registers, v))) {
        return;
    }
    note_on_screen(v, stats);
    float q = 1.0f;
    // Texture coordinates are divided by q only when bit 0 of word 0x1E is set outside clear mode;
    // otherwise the division by 1 leaves them alone.
    if ((registers.words[0x1E] & 1) != 0 && !clear_mode(registers)) {
        q = v.q;
    }
    if (!usable_divisor(q)) {
        return;
    }
    shade_pixel(memory, context, to_pixel(v.x), to_pixel(v.y), v.z, v.u / q, v.v / q, v.color, stats, false);
}

void rasterize_line(orvix::GuestMemory& memory, const GeRegisterFile& registers, const GeRasterContext& context,
                    const ScreenVertex& vertex0, const ScreenVertex& vertex1, bool through, GeRasterStats& stats) {
    ScreenVertex a = vertex0;
    ScreenVertex b = vertex1;
    if (!through) {
        // Lines are not clipped: one end outside the volume drops the whole line. Both ends are
        // tested before either is mapped.
        if (!point_visible(registers, a) || !point_visible(registers, b) || !viewport_step(registers, a) ||
            !viewport_step(registers, b)) {
            return;
        }
    }
    note_on_screen(a, stats);
    note_on_screen(b, stats);
    // A non-finite end would never finish its steps.
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
        return;
    }
    // One step per pixel along the longer axis: (0, 0) to (10, 4) gives n = 10 and, with both ends
    // drawn, 11 steps. The subtraction is done in double so that it cannot overflow as a float.
    const double n =
        std::ceil(std::max(std::fabs(static_cast<double>(b.x) - a.x), std::fabs(static_cast<double>(b.y) - a.y)));
    // n is below 1 only when both ends coincide. The point is passed as through because a may
    // already be in screen coordinates.
    if (n < 1.0) {
        rasterize_point(memory, registers, context, a, true, stats);
        return;
    }
    const bool clear = clear_mode(registers);
    const bool smooth = (registers.words[0x50] & 1) != 0;
    const bool flat = !smooth && !clear;
    if (flat) {
        ++stats.flat_primitives;
    }
    const bool textured = context.textured && !clear;
    if (!context.valid) {
        return;
    }
    // Only the steps whose pixel can fall in the scissor box are taken, with a step of margin either side.
    double t_low = 0.0;
    double t_high = 1.0;
    axis_t_range(a.x, static_cast<double>(b.x) - a.x, context.scissor_x0, context.scissor_x1, t_low, t_high);
    axis_t_range(a.y, static_cast<double>(b.y) - a.y, context.scissor_y0, context.scissor_y1, t_low, t_high);
    if (t_low > t_high) {
        return;
    }
    // With n = 100 and t from 0.25 to 0.5, steps 24 to 51 are taken.
    const double first = std::max(0.0, std::floor(t_low * n) - 1.0);
    const double last = std::min(n, std::ceil(t_high * n) + 1.0);
    const auto nf = static_cast<float>(n);
    // Far from 0 consecutive steps may no longer be distinct doubles: stop when a step makes no progress.
    double previous = -1.0;
    for (double step = first; step <= last && step != previous; previous = step, step += 1.0) {
        const float t = static_cast<float>(step) / nf;
        const float m = 1.0f - t;
        // This is the interpolated 1/w. Through vertices skip viewport_step, so they must arrive
        // with inv_w already set; zero at both ends would skip every step.
        const float w = m * a.inv_w + t * b.inv_w;
        if (std::fabs(w) < 1e-20f) {
            continue;
        }
        // When textured, the interpolated q/w replaces 1/w as the divisor, which makes u and v
        // both perspective-correct and projected.
        const float divisor = textured ? m * a.q * a.inv_w + t * b.q * b.inv_w : w;
        if (!usable_divisor(divisor)) {
            continue;
        }
        std::uint32_t color = b.color;
        if (!flat) {
            color = 0;
            for (int k = 0; k < 4; ++k) {
                const float c0 = static_cast<float>((a.color >> (8 * k)) & 0xFF);
                const float c1 = static_cast<float>((b.color >> (8 * k)) & 0xFF);
                // Colour runs linearly along the screen, without the w weights, and is rounded to
                // nearest: halfway from 0 to 255 is 127.5, which gives 128. The clamp below also
                // turns NaN into 0.
                const float c = std::floor(c0 + (c1 - c0) * t + 0.5f);
                color |= (!(c > 0.0f) ? 0u : c >= 255.0f ? 255u : static_cast<std::uint32_t>(c)) << (8 * k);
            }
        }
        const float u = (m * a.u * a.inv_w + t * b.u * b.inv_w) / divisor;
        const float v = (m * a.v * a.inv_w + t * b.v * b.inv_w) / divisor;
        // Passing false for depth_done makes shade_pixel check the scissor itself, which discards
        // the margin steps that fall outside.
        shade_pixel(memory, context, to_pixel(a.x + (b.x - a.x) * t), to_pixel(a.y + (b.y - a.y) * t),
                    a.z + (b.z - a.z) * t, u, v, color, stats, false);
    }
}

void clip_and_setup_triangle(const GeRegisterFile& registers, const GeRasterContext& context, const ScreenVertex& v0,
                             const ScreenVertex& v1, const ScreenVertex& v2, bool through, GeRasterStats& stats,
                             std::vector<GeRasterTriangle>& triangles, bool for_gpu) {
    // Through vertices are already in screen coordinates, so clipping and mapping would corrupt
    // them.
    if (through) {
        emit_triangle(registers, context, v0, v1, v2, stats, triangles, for_gpu);
        return;
    }
    const bool depth = clip_depth(registers);
    ClipPolygon& polygon = triangle_inside_clip_volume(v0, v1, v2, depth) ? unclipped_polygon(v0, v1, v2)
                                                                          : clip_triangle(v0, v1, v2, depth);
    if (polygon.count < 3) {
        return;
    }
    // Every vertex is mapped, in place, before anything is emitted, so one that fails drops the
    // whole polygon and never leaves part of it in the vector.
    for (int i = 0; i < polygon.count; ++i) {
        if (!viewport_step(registers, polygon.vertices[i])) {
            return;
        }
    }
    // The polygon is split into a fan around vertex 0: five vertices give (0, 1, 2), (0, 2, 3) and
    // (0, 3, 4). Each piece keeps the polygon's winding, which the culling test relies on.
    for (int k = 2; k < polygon.count; ++k) {
        emit_triangle(registers, context, polygon.vertices[0], polygon.vertices[k - 1], polygon.vertices[k], stats,
                      triangles, for_gpu);
    }
}

} // namespace mox
