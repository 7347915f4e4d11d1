#pragma once

// The interpolation of a set-up triangle over eight neighbouring pixels of a row at once, in AVX lanes, for the
// band's AVX2 build. Each lane does the four-pixel rule's single-precision operations in the same order, so every
// pixel gets the bits it gets there (and alone); the results come out as two quads.

#include "base/cpu_features.h"
#include "base/force_inline.h"
#include "ge/quad_interpolation.h"
#include "ge/raster_triangle.h"

#include <cstdint>

#ifdef MOX_AVX2_FLAVOUR // an x86-64 build, so the four-pixel rule is in SSE2 lanes too
#include <immintrin.h>

namespace mox {

class OctInterpolator {
public:
    MOX_TARGET_AVX2 explicit OctInterpolator(const GeRasterTriangle& t);

    static constexpr int quads = 2; // filled by each interpolate

    // The row's edge terms (py - Y_k) * dX_k.
    MOX_TARGET_AVX2 void start_row(const float row_term[3]);

    // Pixels x to x + count - 1 of the row, count 1 to 8: x to x + 3 in out[0], the rest in out[1]. Not forced
    // inline: the band template that calls it is built for the baseline until the AVX2 build inlines it.
    MOX_TARGET_AVX2 void interpolate(std::int32_t x, int count, PixelQuad out[quads]) const;

private:
    __m256 edge_x_[3], edge_dy_[3], row_term_[3];
    __m256 area_;
    __m256 flip_; // the sign bit for triangles of negative area, whose inside has e <= 0
    __m256 inv_w_[3], z_[3], q_[3], u_[3], v_[3];
    __m256 channels_[3][4]; // vertex, then red to alpha
    bool uniform_;          // one colour at every vertex, and the terms of each weighted sum of one sign
    bool textured_;
    bool flat_;
    std::uint32_t constant_color_; // the flat colour, or the vertices' one colour
};

namespace oct_detail {

MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256 usable(__m256 d) {
    const __m256 size = _mm256_and_ps(d, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
    return _mm256_and_ps(_mm256_cmp_ps(size, _mm256_set1_ps(1e-20f), _CMP_GE_OQ),
                         _mm256_cmp_ps(size, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
}

MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256 weigh(const __m256 p[3], const __m256 a[3]) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(p[0], a[0]), _mm256_mul_ps(p[1], a[1])),
                         _mm256_mul_ps(p[2], a[2]));
}

// quad_detail::round_to_bytes_unsaturated over eight lanes.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i round_to_bytes_unsaturated(__m256 c) {
    const __m256 capped = _mm256_min_ps(_mm256_set1_ps(255.0f), c);
    const __m256i whole = _mm256_cvttps_epi32(capped);
    const __m256 fraction = _mm256_sub_ps(capped, _mm256_cvtepi32_ps(whole));
    return _mm256_sub_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
}

MOX_FORCE_INLINE MOX_TARGET_AVX2 void store_halves(__m256 x, float* low, float* high) {
    _mm_store_ps(low, _mm256_castps256_ps128(x));
    _mm_store_ps(high, _mm256_extractf128_ps(x, 1));
}

// (px - X) * dY - row term.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256 edge_lanes(__m256 px, __m256 edge_x, __m256 edge_dy, __m256 row_term) {
    return _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(px, edge_x), edge_dy), row_term);
}

// e >= 0 once flip has turned the sign of a negative triangle's edge values; NaN is inside.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256 inside_lanes(__m256 e, __m256 flip) {
    return _mm256_cmp_ps(_mm256_xor_ps(e, flip), _mm256_setzero_ps(), _CMP_NLT_UQ);
}

// One colour channel: the weighted vertex values over w, rounded.
MOX_FORCE_INLINE MOX_TARGET_AVX2 __m256i channel_lanes(const __m256 p[3], __m256 a0, __m256 a1, __m256 a2, __m256 w) {
    const __m256 per_vertex[3] = {a0, a1, a2};
    return round_to_bytes_unsaturated(_mm256_div_ps(weigh(p, per_vertex), w));
}

// The four lanes' colours of one half of the channel lanes.
MOX_FORCE_INLINE MOX_TARGET_AVX2 void store_colors(__m128i r, __m128i g, __m128i b, __m128i a, std::uint32_t* out) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out), quad_detail::pack_colors(r, g, b, a));
}

} // namespace oct_detail

inline OctInterpolator::OctInterpolator(const GeRasterTriangle& t)
    : area_(_mm256_set1_ps(t.area)), flip_(_mm256_set1_ps(t.area > 0 ? 0.0f : -0.0f)), uniform_(uniform_colour(t)),
      textured_(t.textured), flat_(t.flat), constant_color_(t.flat ? t.flat_color : t.v[0].color) {
    for (int k = 0; k < 3; ++k) {
        const ScreenVertex& s = t.v[k];
        edge_x_[k] = _mm256_set1_ps(t.edge_x[k]);
        edge_dy_[k] = _mm256_set1_ps(t.edge_dy[k]);
        row_term_[k] = _mm256_setzero_ps();
        inv_w_[k] = _mm256_set1_ps(s.inv_w);
        z_[k] = _mm256_set1_ps(s.z);
        q_[k] = _mm256_set1_ps(s.q);
        u_[k] = _mm256_set1_ps(s.u);
        v_[k] = _mm256_set1_ps(s.v);
        for (int c = 0; c < 4; ++c) {
            channels_[k][c] = _mm256_set1_ps(quad_detail::channel(s.color, c));
        }
    }
}

inline void OctInterpolator::start_row(const float row_term[3]) {
    for (int k = 0; k < 3; ++k) {
        row_term_[k] = _mm256_set1_ps(row_term[k]);
    }
}

inline void OctInterpolator::interpolate(std::int32_t x, int count, PixelQuad out[quads]) const {
    using namespace oct_detail;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 px = _mm256_add_ps(
        _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7))),
        _mm256_set1_ps(0.5f));
    const __m256 e[3] = {edge_lanes(px, edge_x_[0], edge_dy_[0], row_term_[0]),
                         edge_lanes(px, edge_x_[1], edge_dy_[1], row_term_[1]),
                         edge_lanes(px, edge_x_[2], edge_dy_[2], row_term_[2])};
    const __m256 inside =
        _mm256_and_ps(_mm256_and_ps(inside_lanes(e[0], flip_), inside_lanes(e[1], flip_)), inside_lanes(e[2], flip_));
    const __m256 b[3] = {_mm256_div_ps(e[0], area_), _mm256_div_ps(e[1], area_), _mm256_div_ps(e[2], area_)};
    const __m256 p[3] = {_mm256_mul_ps(b[0], inv_w_[0]), _mm256_mul_ps(b[1], inv_w_[1]),
                         _mm256_mul_ps(b[2], inv_w_[2])};
    const __m256 w = _mm256_add_ps(_mm256_add_ps(p[0], p[1]), p[2]);
    __m256 live = _mm256_and_ps(inside, usable(w));
    if (textured_) {
        const __m256 q = weigh(p, q_);
        live = _mm256_and_ps(live, usable(q));
        store_halves(_mm256_div_ps(weigh(p, u_), q), out[0].u, out[1].u);
        store_halves(_mm256_div_ps(weigh(p, v_), q), out[0].v, out[1].v);
    } else {
        store_halves(zero, out[0].u, out[1].u);
        store_halves(zero, out[0].v, out[1].v);
    }
    store_halves(weigh(b, z_), out[0].z, out[1].z);
    const unsigned live_bits = static_cast<unsigned>(_mm256_movemask_ps(live)) & ((1u << count) - 1);
    out[0].live = live_bits & 0xF;
    out[1].live = live_bits >> 4;
    bool constant = flat_;
    if (!constant && uniform_) {
        const __m256 size = _mm256_and_ps(w, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)));
        const __m256 below = _mm256_cmp_ps(size, _mm256_set1_ps(uniform_weight_limit), _CMP_LT_OQ);
        constant = (static_cast<unsigned>(_mm256_movemask_ps(below)) & live_bits) == live_bits;
    }
    if (constant) {
        const __m128i color = _mm_set1_epi32(static_cast<int>(constant_color_));
        _mm_store_si128(reinterpret_cast<__m128i*>(out[0].color), color);
        _mm_store_si128(reinterpret_cast<__m128i*>(out[1].color), color);
        return;
    }
    __m256i c[4];
    for (int k = 0; k < 4; ++k) {
        c[k] = channel_lanes(p, channels_[0][k], channels_[1][k], channels_[2][k], w);
    }
    store_colors(_mm256_castsi256_si128(c[0]), _mm256_castsi256_si128(c[1]), _mm256_castsi256_si128(c[2]),
                 _mm256_castsi256_si128(c[3]), out[0].color);
    store_colors(_mm256_extracti128_si256(c[0], 1), _mm256_extracti128_si256(c[1], 1),
                 _mm256_extracti128_si256(c[2], 1), _mm256_extracti128_si256(c[3], 1), out[1].color);
}

} // namespace mox

#endif
