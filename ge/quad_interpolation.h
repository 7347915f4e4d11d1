#pragma once

// The interpolation of a set-up triangle over four neighbouring pixels of a row at once: the inside test, the
// barycentrics, depth, the perspective-correct texel coordinates and colour. Each lane does the single-precision
// operations of the one-pixel rule in the same order, so every pixel gets the bits it would get alone.

#include "base/force_inline.h"
#include "ge/raster_math.h"
#include "ge/raster_triangle.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MOX_QUAD_SSE2 1
#endif

namespace mox {

// Four pixels' attributes. Bit i of live: pixel i lies inside all three edges with a usable w, and a usable q when
// the triangle is textured; only live pixels' values mean anything.
struct PixelQuad {
    unsigned live = 0;
    alignas(16) float z[4];
    alignas(16) float u[4];
    alignas(16) float v[4];
    alignas(16) std::uint32_t color[4];
};

class QuadInterpolator {
public:
    explicit QuadInterpolator(const GeRasterTriangle& t);

    // The row's edge terms (py - Y_k) * dX_k.
    void start_row(const float row_term[3]);

    static constexpr int quads = 1; // filled by each interpolate

    // Pixels x to x + count - 1 of the row, count 1 to 4.
    void interpolate(std::int32_t x, int count, PixelQuad out[quads]) const;

private:
#ifdef MOX_QUAD_SSE2
    __m128 edge_x_[3], edge_dy_[3], row_term_[3];
    __m128 area_;
    __m128 flip_; // the sign bit for triangles of negative area, whose inside has e <= 0
    __m128 inv_w_[3], z_[3], q_[3], u_[3], v_[3];
    __m128 channels_[3][4]; // vertex, then red to alpha
    bool uniform_ = false;  // one colour at every vertex, and the terms of each weighted sum of one sign
#else
    const GeRasterTriangle& t_;
    float row_term_[3] = {};
    bool positive_;
#endif
    bool textured_;
    bool flat_;
    std::uint32_t constant_color_; // the flat colour, or the vertices' one colour
};

#ifdef MOX_QUAD_SSE2

namespace quad_detail {

// A vertex colour's channel k as a float.
inline float channel(std::uint32_t c, int k) { return static_cast<float>((c >> (8 * k)) & 0xFF); }

// Lanes holding a usable divisor: |d| at least 1e-20 and below infinity (NaN fails both).
inline __m128 usable(__m128 d) {
    const __m128 size = _mm_and_ps(d, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
    return _mm_and_ps(_mm_cmpge_ps(size, _mm_set1_ps(1e-20f)), _mm_cmplt_ps(size, _mm_set1_ps(INFINITY)));
}

// (p0 a0 + p1 a1) + p2 a2.
inline __m128 weigh(const __m128 p[3], const __m128 a[3]) {
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(p[0], a[0]), _mm_mul_ps(p[1], a[1])), _mm_mul_ps(p[2], a[2]));
}

// round_to_byte lane by lane before the saturating packs: c capped at 255 (NaN stays NaN and converts to a negative
// integer), then its integer part plus one where the (exact) fraction reaches one half. Every lane at or below 0
// comes out at or below 0.
inline __m128i round_to_bytes_unsaturated(__m128 c) {
    const __m128 capped = _mm_min_ps(_mm_set1_ps(255.0f), c);
    const __m128i whole = _mm_cvttps_epi32(capped);
    const __m128 fraction = _mm_sub_ps(capped, _mm_cvtepi32_ps(whole));
    return _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))));
}

// Four pixels' colours from their red, green, blue and alpha lanes, each saturated to [0, 255].
inline __m128i pack_colors(__m128i r, __m128i g, __m128i b, __m128i a) {
    const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(r, b), _mm_packs_epi32(g, a)); // r0-3 b0-3 g0-3 a0-3
    const __m128i pairs = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 8));            // r g r g ... b a b a ...
    return _mm_unpacklo_epi16(pairs, _mm_srli_si128(pairs, 8));
}

} // namespace quad_detail

// A triangle whose vertices share one colour has that colour at every pixel when its inverse w are of one sign: the
// weights p_k of a live pixel are then of one sign too, so (p0 c + p1 c + p2 c) / w differs from the integer c by
// less than 1e-4 (six roundings of 2^-24 each, times 255) and rounds to c. The division's bits are needed only where
// w reaches 2^100 and p_k c might overflow. (An infinite inverse w leaves no pixel live; NaN is of neither sign.)
inline bool uniform_colour(const GeRasterTriangle& t) {
    const float a = t.v[0].inv_w, b = t.v[1].inv_w, c = t.v[2].inv_w;
    const bool one_sign = (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
    return t.v[0].color == t.v[1].color && t.v[1].color == t.v[2].color && one_sign;
}

inline constexpr float uniform_weight_limit = 0x1p100f;

inline QuadInterpolator::QuadInterpolator(const GeRasterTriangle& t)
    : area_(_mm_set1_ps(t.area)), flip_(_mm_set1_ps(t.area > 0 ? 0.0f : -0.0f)), uniform_(uniform_colour(t)),
      textured_(t.textured), flat_(t.flat), constant_color_(t.flat ? t.flat_color : t.v[0].color) {
    for (int k = 0; k < 3; ++k) {
        const ScreenVertex& s = t.v[k];
        edge_x_[k] = _mm_set1_ps(t.edge_x[k]);
        edge_dy_[k] = _mm_set1_ps(t.edge_dy[k]);
        row_term_[k] = _mm_setzero_ps();
        inv_w_[k] = _mm_set1_ps(s.inv_w);
        z_[k] = _mm_set1_ps(s.z);
        q_[k] = _mm_set1_ps(s.q);
        u_[k] = _mm_set1_ps(s.u);
        v_[k] = _mm_set1_ps(s.v);
        for (int c = 0; c < 4; ++c) {
            channels_[k][c] = _mm_set1_ps(quad_detail::channel(s.color, c));
        }
    }
}

inline void QuadInterpolator::start_row(const float row_term[3]) {
    for (int k = 0; k < 3; ++k) {
        row_term_[k] = _mm_set1_ps(row_term[k]);
    }
}

MOX_FORCE_INLINE void QuadInterpolator::interpolate(std::int32_t x, int count, PixelQuad quads_out[quads]) const {
    PixelQuad& out = quads_out[0];
    using namespace quad_detail;
    const __m128 zero = _mm_setzero_ps();
    const __m128 px =
        _mm_add_ps(_mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3))), _mm_set1_ps(0.5f));
    const auto edge = [&](int k) {
        return _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(px, edge_x_[k]), edge_dy_[k]), row_term_[k]);
    };
    const __m128 e[3] = {edge(0), edge(1), edge(2)};
    // Positive triangles keep e >= 0, the others e <= 0, which is -e >= 0; NaN is inside either way.
    const auto inside_edge = [&](int k) { return _mm_cmpnlt_ps(_mm_xor_ps(e[k], flip_), zero); };
    const __m128 inside = _mm_and_ps(_mm_and_ps(inside_edge(0), inside_edge(1)), inside_edge(2));
    const __m128 b[3] = {_mm_div_ps(e[0], area_), _mm_div_ps(e[1], area_), _mm_div_ps(e[2], area_)};
    const __m128 p[3] = {_mm_mul_ps(b[0], inv_w_[0]), _mm_mul_ps(b[1], inv_w_[1]), _mm_mul_ps(b[2], inv_w_[2])};
    const __m128 w = _mm_add_ps(_mm_add_ps(p[0], p[1]), p[2]);
    __m128 live = _mm_and_ps(inside, usable(w));
    if (textured_) {
        const __m128 q = weigh(p, q_);
        live = _mm_and_ps(live, usable(q));
        _mm_store_ps(out.u, _mm_div_ps(weigh(p, u_), q));
        _mm_store_ps(out.v, _mm_div_ps(weigh(p, v_), q));
    } else {
        _mm_store_ps(out.u, zero);
        _mm_store_ps(out.v, zero);
    }
    _mm_store_ps(out.z, weigh(b, z_));
    const unsigned live_bits = static_cast<unsigned>(_mm_movemask_ps(live)) & ((1u << count) - 1);
    out.live = live_bits;
    const auto below_limit = [&] {
        const __m128 size = _mm_and_ps(w, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
        return (static_cast<unsigned>(_mm_movemask_ps(_mm_cmplt_ps(size, _mm_set1_ps(uniform_weight_limit)))) &
                live_bits) == live_bits;
    };
    if (flat_ || (uniform_ && below_limit())) {
        _mm_store_si128(reinterpret_cast<__m128i*>(out.color), _mm_set1_epi32(static_cast<int>(constant_color_)));
        return;
    }
    const auto channel = [&](int c) {
        const __m128 per_vertex[3] = {channels_[0][c], channels_[1][c], channels_[2][c]};
        return round_to_bytes_unsaturated(_mm_div_ps(weigh(p, per_vertex), w));
    };
    _mm_store_si128(reinterpret_cast<__m128i*>(out.color), pack_colors(channel(0), channel(1), channel(2), channel(3)));
}

#else

inline QuadInterpolator::QuadInterpolator(const GeRasterTriangle& t)
    : t_(t), positive_(t.area > 0), textured_(t.textured), flat_(t.flat), constant_color_(t.flat_color) {}

inline void QuadInterpolator::start_row(const float row_term[3]) {
    for (int k = 0; k < 3; ++k) {
        row_term_[k] = row_term[k];
    }
}

MOX_FORCE_INLINE void QuadInterpolator::interpolate(std::int32_t x, int count, PixelQuad quads_out[quads]) const {
    PixelQuad& out = quads_out[0];
    const GeRasterTriangle& t = t_;
    out.live = 0;
    for (int i = 0; i < count; ++i) {
        const float px = static_cast<float>(x + i) + 0.5f;
        float e[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            e[k] = (px - t.edge_x[k]) * t.edge_dy[k] - row_term_[k];
            inside = inside && (positive_ ? !(e[k] < 0) : !(e[k] > 0));
        }
        const float b[3] = {e[0] / t.area, e[1] / t.area, e[2] / t.area};
        const float p[3] = {b[0] * t.v[0].inv_w, b[1] * t.v[1].inv_w, b[2] * t.v[2].inv_w};
        const float w = p[0] + p[1] + p[2];
        float q = 1.0f;
        if (textured_) {
            q = p[0] * t.v[0].q + p[1] * t.v[1].q + p[2] * t.v[2].q;
        }
        if (!inside || !usable_divisor(w) || (textured_ && !usable_divisor(q))) {
            continue;
        }
        out.live |= 1u << i;
        out.z[i] = b[0] * t.v[0].z + b[1] * t.v[1].z + b[2] * t.v[2].z;
        out.u[i] = textured_ ? (p[0] * t.v[0].u + p[1] * t.v[1].u + p[2] * t.v[2].u) / q : 0.0f;
        out.v[i] = textured_ ? (p[0] * t.v[0].v + p[1] * t.v[1].v + p[2] * t.v[2].v) / q : 0.0f;
        std::uint32_t color = constant_color_;
        if (!flat_) {
            color = 0;
            for (int c = 0; c < 4; ++c) {
                const auto ch = [&](int k) { return static_cast<float>((t.v[k].color >> (8 * c)) & 0xFF); };
                color |= round_to_byte((p[0] * ch(0) + p[1] * ch(1) + p[2] * ch(2)) / w) << (8 * c);
            }
        }
        out.color[i] = color;
    }
}

#endif

} // namespace mox
