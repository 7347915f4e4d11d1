#pragma once

// What translated units call for the VFPU instructions that are lowered in place. Every lane function works on bit
// patterns (u32 in, u32 out), so that a moved NaN keeps its payload; the arithmetic is the host's single precision.
// The functions whose method is fixed elsewhere (square roots, trigonometry, vi2f, vf2iz, vdot, the transforms) come
// from vfpu_inline.h; the helper routines from vfpu_helpers.h, vfpu_matrix.h and vfpu_convert.h.

#include <cmath>
#include <cstdint>

#include "translation/vfpu/vfpu_convert.h"
#include "translation/vfpu/vfpu_helpers.h"
#include "translation/vfpu/vfpu_inline.h"
#include "translation/vfpu/vfpu_matrix.h"
#include "translation/vfpu/vfpu_prefix.h"

namespace orvix {

// Four source lanes of register r (n lanes read, zeros above) through the prefix word in effect: the raw lanes when
// the word is neutral, otherwise the source-lane routine of the operation's lane count once per lane.
inline void vfpu_source_bits(const AllegrexContext& ctx, std::uint32_t r, std::uint32_t n, std::uint32_t word,
                             std::uint32_t out[4]) {
    std::uint32_t raw[4];
    vfpu_read_vector(ctx, r, n, raw);
    if (word == vfpu_neutral_source_prefix) {
        for (unsigned i = 0; i < 4; ++i)
            out[i] = raw[i];
        return;
    }
    float lanes[4];
    for (unsigned i = 0; i < 4; ++i)
        lanes[i] = vfpu_float(raw[i]);
    const VfpuSource source{&word, lanes};
    float (*lane)(VfpuSource, std::uint32_t) = n >= 4   ? vfpu_source_lane4
                                               : n == 3 ? vfpu_source_lane3
                                               : n == 2 ? vfpu_source_lane2
                                                        : vfpu_source_lane1;
    for (unsigned i = 0; i < 4; ++i)
        out[i] = vfpu_bits(lane(source, i));
}

// The destination step with the D word in effect (n lanes of bit patterns), ending with the prefix reset.
inline void vfpu_dest_bits(AllegrexContext& ctx, const std::uint32_t* values, std::uint32_t r, std::uint32_t n) {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned i = 0; i < n && i < 4; ++i)
        v[i] = vfpu_float(values[i]);
    vfpu_write_dest(ctx, v, r, n);
}

namespace vfpu_op {

using u32 = std::uint32_t;

inline float f(u32 v) { return vfpu_float(v); }
inline u32 b(float v) { return vfpu_bits(v); }

inline u32 add(u32 x, u32 y) { return b(f(x) + f(y)); }
inline u32 sub(u32 x, u32 y) { return b(f(x) - f(y)); }
inline u32 mul(u32 x, u32 y) { return b(f(x) * f(y)); }
inline u32 div(u32 x, u32 y) { return b(f(x) / f(y)); }

inline u32 abs(u32 x) { return x & 0x7FFFFFFFu; }
inline u32 neg(u32 x) { return x ^ 0x80000000u; }
// vsat0, vsat1: a clamp to [0, 1] or [-1, 1] in which a NaN gives the lower bound (the D prefix's saturation keeps
// a NaN instead).
inline u32 clamp_to_one(u32 x, float lower) {
    const float v = f(x) > lower ? f(x) : lower;
    return b(v < 1.0f ? v : 1.0f);
}
inline u32 sat0(u32 x) { return clamp_to_one(x, 0.0f); }
inline u32 sat1(u32 x) { return clamp_to_one(x, -1.0f); }
inline u32 rcp(u32 x) { return b(vfpu_rcp(f(x))); }
inline u32 rsq(u32 x) { return b(vfpu_rsq(f(x))); }
inline u32 sin(u32 x) { return b(vfpu_sin(f(x))); }
inline u32 cos(u32 x) { return b(vfpu_cos(f(x))); }
inline u32 exp2(u32 x) { return b(vfpu_exp2(f(x))); }
inline u32 log2(u32 x) { return b(vfpu_log2(f(x))); }
inline u32 sqrt(u32 x) { return b(vfpu_sqrt(f(x))); }
inline u32 asin(u32 x) { return b(vfpu_asin(f(x))); }
// vnrcp, vnsin: the sign of the result flipped; vrexp2: 2 to the negated lane.
inline u32 nrcp(u32 x) { return neg(rcp(x)); }
inline u32 nsin(u32 x) { return neg(sin(x)); }
inline u32 rexp2(u32 x) { return exp2(neg(x)); }

// vsbz: the exponent set to 127 (a value in [1, 2) with the sign and mantissa kept); zeros, denormals and NaNs stay.
inline u32 sbz(u32 x) {
    const u32 e = (x >> 23) & 0xFF;
    if (e == 0 || (e == 0xFF && (x & 0x7FFFFF) != 0))
        return x;
    return (x & 0x807FFFFFu) | 0x3F800000u;
}
// vlgb: the unbiased exponent as a float (the library's logb).
inline u32 lgb(u32 x) { return b(std::logb(f(x))); }
// vsgn: -1.0, +1.0, or +0.0 for a zero of either sign and for a NaN.
inline u32 sgn(u32 x) {
    if ((x & 0x7FFFFFFFu) == 0 || std::isnan(f(x)))
        return 0;
    return (x & 0x80000000u) ? 0xBF800000u : 0x3F800000u;
}

// vf2in (round to nearest, ties to even), vf2iu (toward +infinity), vf2id (toward -infinity): y = x * 2^k rounded,
// then the saturation of vf2iz (vfpu_f2iz) on the rounded value.
inline u32 f2iz(u32 x, float scale) { return vfpu_f2iz(f(x), scale); }
inline u32 f2i_rounded(float x, float r) {
    if (std::isnan(x))
        return 0x7FFFFFFFu;
    if (static_cast<double>(r) > 2147483647.0)
        return 0x7FFFFFFFu;
    if (r <= -2147483648.0f)
        return 0x80000000u;
    return static_cast<u32>(static_cast<std::int32_t>(r));
}
inline u32 f2in(u32 x, float scale) { return f2i_rounded(f(x), std::nearbyint(f(x) * scale)); }
inline u32 f2iu(u32 x, float scale) { return f2i_rounded(f(x), std::ceil(f(x) * scale)); }
inline u32 f2id(u32 x, float scale) { return f2i_rounded(f(x), std::floor(f(x) * scale)); }
inline u32 i2f(u32 x, float scale) { return b(vfpu_i2f(x, scale)); }

// vcmp condition c (0 to 15) on one lane.
inline bool compare(u32 c, u32 x, u32 y) {
    const float a = f(x), bb = f(y);
    switch (c & 15) {
    case 0: return false;
    case 1: return a == bb;
    case 2: return a < bb;
    case 3: return a <= bb;
    case 4: return true;
    case 5: return a != bb;
    case 6: return a >= bb;
    case 7: return a > bb;
    case 8: return a == 0.0f;
    case 9: return std::isnan(a);
    case 10: return std::isinf(a);
    case 11: return !std::isfinite(a);
    case 12: return a != 0.0f;
    case 13: return !std::isnan(a);
    case 14: return !std::isinf(a);
    default: return std::isfinite(a);
    }
}

// The ordering of vmin and vmax: finite values by value (equal values give the second operand), otherwise the bit
// patterns (negative patterns in reverse unsigned order, the rest in signed order).
inline bool orders_below(u32 x, u32 y) {
    const bool special = ((x >> 23) & 0xFF) == 0xFF || ((y >> 23) & 0xFF) == 0xFF;
    if (!special)
        return f(x) < f(y);
    if ((x & y) & 0x80000000u)
        return x > y;
    return static_cast<std::int32_t>(x) < static_cast<std::int32_t>(y);
}
inline u32 min(u32 x, u32 y) { return orders_below(x, y) ? x : y; }
inline u32 max(u32 x, u32 y) { return orders_below(y, x) ? x : y; }

// vsocp: one source lane to two, (1 - x) and x, both clamped to [0, 1].
inline u32 socp_low(u32 x) { return sat0(sub(0x3F800000u, x)); }
inline u32 socp_high(u32 x) { return sat0(x); }

// Integer packing of integer lanes: vi2uc and vi2c (four lanes to one word of bytes), vi2us and vi2s (pairs of lanes
// to words of halves, lane 2k in the low half).
inline u32 i2uc_byte(u32 x) { return (x & 0x80000000u) ? 0 : (x >> 23) & 0xFF; }
inline u32 i2c_byte(u32 x) { return x >> 24; }
inline u32 i2us_half(u32 x) { return (x & 0x80000000u) ? 0 : (x >> 15) & 0xFFFF; }
inline u32 i2s_half(u32 x) { return x >> 16; }
inline u32 bytes(u32 b0, u32 b1, u32 b2, u32 b3) { return b0 | b1 << 8 | b2 << 16 | b3 << 24; }
inline u32 halves(u32 h0, u32 h1) { return h0 | h1 << 16; }

// ABGR8888 colours to the 16-bit formats of vt4444, vt5551 and vt5650.
inline u32 c4444(u32 c) { return ((c >> 4) & 0xF) | ((c >> 8) & 0xF0) | ((c >> 12) & 0xF00) | ((c >> 16) & 0xF000); }
inline u32 c5551(u32 c) { return ((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00) | ((c >> 16) & 0x8000); }
inline u32 c5650(u32 c) { return ((c >> 3) & 0x1F) | ((c >> 5) & 0x7E0) | ((c >> 8) & 0xF800); }

// vmmul of the raw fields: lane j of d's vector i = sum over k of (lane k of s's vector j) * (lane k of t's vector
// i), summed from k = 0 in order. Vectors 0 to n - 2 are written without prefixes; the last vector goes through the
// D prefix (a masked lane keeps its old value), which ends with the reset.
inline void matrix_multiply(AllegrexContext& ctx, u32 d, u32 s, u32 t, u32 n) {
    u32 sm[4][4], tm[4][4], r[4][4];
    for (unsigned k = 0; k < n; ++k) {
        vfpu_read_vector(ctx, vfpu_matrix_vector(s, k), n, sm[k]);
        vfpu_read_vector(ctx, vfpu_matrix_vector(t, k), n, tm[k]);
    }
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < n; ++j) {
            float sum = f(sm[j][0]) * f(tm[i][0]);
            for (unsigned k = 1; k < n; ++k)
                sum = sum + f(sm[j][k]) * f(tm[i][k]);
            r[i][j] = b(sum);
        }
    for (unsigned i = 0; i + 1 < n; ++i) {
        const VfpuLanes& lanes = vfpu_matrix_lanes(d, n, i);
        for (unsigned j = 0; j < n; ++j)
            vfpu_set_bits(ctx, lanes.element[j], r[i][j]);
    }
    vfpu_dest_bits(ctx, r[n - 1], vfpu_matrix_vector(d, n - 1), n);
}

} // namespace vfpu_op

// vcst: the constants by index (0 and 20 to 31 name no constant and give +0.0).
inline constexpr std::uint32_t vfpu_constant_bits[32] = {
    0x00000000, 0x7F7FFFFF, 0x3FB504F3, 0x3F3504F3, 0x3F906EBB, 0x3F22F983, 0x3EA2F983, 0x3F490FDB,
    0x3FC90FDB, 0x40490FDB, 0x402DF854, 0x3FB8AA3B, 0x3EDE5BD9, 0x3F317218, 0x40135D8E, 0x40C90FDB,
    0x3F060A92, 0x3E9A209B, 0x40549A78, 0x3F5DB3D7, 0,          0,          0,          0,
    0,          0,          0,          0,          0,          0,          0,          0,
};

} // namespace orvix
