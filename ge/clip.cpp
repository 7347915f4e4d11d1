/*
 * Cuts a triangle against one clip plane after another, each pass taking the polygon the last one
 * left. A caller can test the triangle first and take it unclipped when all its vertices are
 * inside. Both routes return the same per-thread buffer, so a result holds only until that
 * thread's next call to either.
 */
#include "ge/clip.h"

#include <algorithm>
#include <cmath>

namespace mox {

namespace {

// A NaN in x, y or w, or a negative w, fails a comparison, so such a vertex counts as outside.
bool inside(const ScreenVertex& v, bool clip_depth) {
    return -v.w <= v.x && v.x <= v.w && -v.w <= v.y && v.y <= v.w && (!clip_depth || (-v.w <= v.z && v.z <= v.w));
}

// Zero or more means on the kept side of the plane. With w = 2 and x = 3, plane 0 gives 5 and
// plane 1 gives -1, so the vertex is cut by x <= w.
float distance(const ScreenVertex& v, int plane) {
    switch (plane) {
    case 0: return v.w + v.x;
    case 1: return v.w - v.x;
    case 2: return v.w + v.y;
    case 3: return v.w - v.y;
    case 4: return v.w + v.z;
    default: return v.w - v.z;
    }
}

std::uint32_t lerp_color(std::uint32_t a, std::uint32_t b, float s) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float ca = static_cast<float>((a >> (8 * k)) & 0xFF);
        const float cb = static_cast<float>((b >> (8 * k)) & 0xFF);
        // Rounds to nearest: from 10 to 20 at s = 0.25, 12.5 becomes 13. The negated test below
        // also sends NaN to 0, which must not reach the integer cast.
        const float c = std::floor(ca + (cb - ca) * s + 0.5f);
        const std::uint32_t byte = !(c > 0.0f) ? 0u : c >= 255.0f ? 255u : static_cast<std::uint32_t>(c);
        out |= byte << (8 * k);
    }
    return out;
}

ScreenVertex intersect(const ScreenVertex& p, const ScreenVertex& c, float dp, float dc) {
    const float denominator = dp - dc;
    // Distances 1 and -3 give s = 0.25, a quarter of the way from p to c. Nearly equal distances
    // give s = 0 and so p itself, avoiding a division by zero.
    float s = std::fabs(denominator) < 1e-20f ? 0.0f : dp / denominator;
    s = std::clamp(s, 0.0f, 1.0f);
    const auto lerp = [s](float a, float b) { return a + (b - a) * s; };
    ScreenVertex r;
    r.u = lerp(p.u, c.u);
    r.v = lerp(p.v, c.v);
    r.q = lerp(p.q, c.q);
    r.x = lerp(p.x, c.x);
    r.y = lerp(p.y, c.y);
    r.z = lerp(p.z, c.z);
    r.w = lerp(p.w, c.w);
    r.fog = lerp(p.fog, c.fog);
    r.color = lerp_color(p.color, c.color, s);
    r.inv_w = 1.0f;
    return r;
}

struct ClipBuffers {
    ClipPolygon output, work_a, work_b;
};

thread_local ClipBuffers clip_buffers;

} // namespace

bool triangle_inside_clip_volume(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                                 bool clip_depth) {
    return inside(v0, clip_depth) && inside(v1, clip_depth) && inside(v2, clip_depth);
}

ClipPolygon& unclipped_polygon(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2) {
    ClipPolygon& p = clip_buffers.output;
    p.vertices[0] = v0;
    p.vertices[1] = v1;
    p.vertices[2] = v2;
    p.count = 3;
    return p;
}

ClipPolygon& clip_triangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2, bool clip_depth) {
    ClipBuffers& b = clip_buffers;
    ClipPolygon* in = &b.work_a;
    ClipPolygon* out = &b.work_b;
    in->vertices[0] = v0;
    in->vertices[1] = v1;
    in->vertices[2] = v2;
    in->count = 3;
    const int planes = clip_depth ? 6 : 4;
    for (int plane = 0; plane < planes && in->count > 0; ++plane) {
        out->count = 0;
        // Starting from the last vertex makes the closing edge the first one tested.
        const ScreenVertex* prev = &in->vertices[in->count - 1];
        float d_prev = distance(*prev, plane);
        for (int i = 0; i < in->count; ++i) {
            const ScreenVertex& cur = in->vertices[i];
            const float d_cur = distance(cur, plane);
            // Each step adds at most two vertices; a plane adds at most one vertex to a convex polygon, so the
            // capacity check only guards against non-finite distances.
            if ((d_prev >= 0) != (d_cur >= 0) && out->count < ClipPolygon::capacity) {
                out->vertices[out->count++] = intersect(*prev, cur, d_prev, d_cur);
            }
            if (d_cur >= 0 && out->count < ClipPolygon::capacity) {
                out->vertices[out->count++] = cur;
            }
            prev = &cur;
            d_prev = d_cur;
        }
        // The polygon just built becomes the next plane's input, so the final result is in the
        // buffer behind in, with count 0 if nothing was left.
        std::swap(in, out);
    }
    b.output.count = in->count;
    std::copy_n(in->vertices, in->count, b.output.vertices);
    return b.output;
}

} // namespace mox
