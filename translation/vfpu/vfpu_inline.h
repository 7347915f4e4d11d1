#pragma once

// VFPU functions that translated code computes in place. Generated code includes this header and calls these
// inline functions; the per-lane functions take the lane after the S prefix and return the value before the D
// prefix, the whole-instruction forms (transforms) read and write the context themselves.

#include <cmath>
#include <cstdint>

#include "translation/vfpu/vfpu_prefix.h"

namespace orvix {

inline constexpr float vfpu_half_pi = std::bit_cast<float>(std::uint32_t{0x3FC90FDB});     // 1.5707964
inline constexpr float vfpu_two_over_pi = std::bit_cast<float>(std::uint32_t{0x3F22F983}); // 0.63661975
inline constexpr float vfpu_one = 1.0f;

// vsqrt: the square-root instruction for x >= +0.0 (an ordered compare, so -0.0 counts), the library's sqrtf for a
// negative or NaN x; the result's sign is cleared either way.
inline float vfpu_sqrt_signed(float x) { return std::sqrt(x); }
inline float vfpu_sqrt(float x) { return vfpu_float(vfpu_bits(vfpu_sqrt_signed(x)) & 0x7FFFFFFF); }
// vrsq: one over the square root, the sign kept (1/sqrt(-0.0) is -infinity).
inline float vfpu_rsq(float x) { return vfpu_one / vfpu_sqrt_signed(x); }
inline float vfpu_rcp(float x) { return vfpu_one / x; }
// vsin, vcos: the angle is in quarter turns; the product is rounded to single precision before the call.
inline float vfpu_sin(float x) { return std::sin(x * vfpu_half_pi); }
inline float vfpu_cos(float x) { return std::cos(x * vfpu_half_pi); }
// vasin: the result in quarter turns; the input is not clamped.
inline float vfpu_asin(float x) { return std::asin(x) * vfpu_two_over_pi; }
inline float vfpu_exp2(float x) { return std::exp2(x); }
inline float vfpu_log2(float x) { return std::log2(x); }

// vi2f with scale k: the factor 2^-k is formed once per instruction.
inline float vfpu_i2f_scale(std::uint32_t k) { return static_cast<float>(std::ldexp(1.0, -static_cast<int>(k & 31))); }
inline float vfpu_i2f(std::uint32_t bits, float scale) {
    return static_cast<float>(static_cast<std::int32_t>(bits)) * scale;
}

// vf2iz with scale k: y = x * 2^k in single precision, truncated toward zero, saturating; a NaN gives 0x7FFFFFFF.
inline float vfpu_f2iz_scale(std::uint32_t k) { return std::ldexp(1.0f, static_cast<int>(k & 31)); }
inline std::uint32_t vfpu_f2iz(float x, float scale) {
    if (std::isnan(x))
        return 0x7FFFFFFF;
    const float y = x * scale;
    if (static_cast<double>(y) > 2147483647.0)
        return 0x7FFFFFFF;
    if (y <= -2147483648.0f)
        return 0x80000000;
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(y));
}

// vdot: ((s0*t0 + s1*t1) + s2*t2) + s3*t3 for four lanes, each step rounded; fewer lanes stop earlier.
inline float vfpu_dot(const float* s, const float* t, unsigned n) {
    float r = s[0] * t[0];
    for (unsigned i = 1; i < n; ++i)
        r = r + s[i] * t[i];
    return r;
}

// vscl: the T word with every lane's swizzle set to lane 0 (abs, constant and negate kept).
constexpr std::uint32_t vfpu_scale_t_prefix(std::uint32_t t) { return t & 0xFFFFFF00; }

// D rewritten so that lane 0's saturation and write mask act on lane n - 1 and no other lane is touched.
constexpr std::uint32_t vfpu_dest_on_last_lane(std::uint32_t d, std::uint32_t n) {
    return ((d & 3) << (2 * n - 2)) | (((d >> 8) & 1) << (n + 7));
}

// A compare of n lanes: bits 0..n-1 = lane results, bit 4 = any, bit 5 = all; every other CC bit kept.
inline void vfpu_set_cc(AllegrexContext& ctx, std::uint32_t lane_bits, std::uint32_t n) {
    const std::uint32_t lanes_mask = (1u << n) - 1;
    const std::uint32_t bits = lane_bits & lanes_mask;
    std::uint32_t cc = ctx.vfpu_ctrl[vfpu_ctrl_cc] & ~(lanes_mask | 0x30u);
    if (bits != 0)
        cc |= 0x10;
    if (bits == lanes_mask)
        cc |= 0x20;
    ctx.vfpu_ctrl[vfpu_ctrl_cc] = cc | bits;
}

// Reads one source operand through a prefix word: the raw lanes when the word is neutral, otherwise the
// source-lane routine of the operand's lane count for each of the four lanes. With a word known at translation
// time the neutral test folds away.
inline void vfpu_read_source(const AllegrexContext& ctx, std::uint32_t r, std::uint32_t n, std::uint32_t word,
                             float out[4]) {
    std::uint32_t raw[4];
    vfpu_read_vector(ctx, r, n, raw);
    float lanes[4];
    for (unsigned i = 0; i < 4; ++i)
        lanes[i] = vfpu_float(raw[i]);
    if (word == vfpu_neutral_source_prefix) {
        for (unsigned i = 0; i < 4; ++i)
            out[i] = lanes[i];
        return;
    }
    const VfpuSource source{&word, lanes};
    float (*lane)(VfpuSource, std::uint32_t) = n >= 4   ? vfpu_source_lane4
                                               : n == 3 ? vfpu_source_lane3
                                               : n == 2 ? vfpu_source_lane2
                                                        : vfpu_source_lane1;
    for (unsigned i = 0; i < 4; ++i)
        out[i] = lane(source, i);
}

// vtfm2-4 (homogeneous false: an n-lane v) and vhtfm2-4 (homogeneous true: an (n - 1)-lane v with an implied 1.0)
// of the n x n matrix m: lane i is vector i of m dotted with v, and the homogeneous forms add lane n - 1 of vector i
// unmultiplied. The lanes before the last take no prefix; the last lane is vector n - 1 of m through S dotted with v
// through T, and D's lane-0 fields act on it alone.
inline void vfpu_transform(AllegrexContext& ctx, std::uint32_t d, std::uint32_t m, std::uint32_t v, std::uint32_t n,
                           bool homogeneous) {
    if (n < 2 || n > 4)
        return;
    std::uint32_t mat[4][4];
    for (unsigned k = 0; k < n; ++k)
        vfpu_read_vector(ctx, vfpu_matrix_vector(m, k), n, mat[k]);
    const unsigned v_lanes = homogeneous ? n - 1 : n;
    std::uint32_t v_raw[4];
    vfpu_read_vector(ctx, v, v_lanes, v_raw);
    if (homogeneous)
        v_raw[n - 1] = vfpu_bits(1.0f);
    float result[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned i = 0; i + 1 < n; ++i) {
        float r = 0.0f;
        for (unsigned k = 0; k < n; ++k) {
            if (homogeneous && k == n - 1)
                r = r + vfpu_float(mat[i][k]);
            else
                r = r + vfpu_float(mat[i][k]) * vfpu_float(v_raw[k]);
        }
        result[i] = r;
    }
    std::uint32_t sp[4], tp[4];
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_s], mat[n - 1], 4, sp);
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_t], v_raw, 4, tp);
    float last = vfpu_float(sp[0]) * vfpu_float(tp[0]) + 0.0f;
    for (unsigned i = 1; i < 4; ++i)
        last = last + vfpu_float(sp[i]) * vfpu_float(tp[i]);
    result[n - 1] = last;
    ctx.vfpu_ctrl[vfpu_ctrl_d] = vfpu_dest_on_last_lane(ctx.vfpu_ctrl[vfpu_ctrl_d], n);
    vfpu_write_dest(ctx, result, d, n);
}

} // namespace orvix
