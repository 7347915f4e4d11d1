/*
 * Computes the VFPU operations that need more than a plain per-lane formula: prefix words
 * rewritten first, special ordering of NaNs, or a last lane computed differently from the rest.
 * Each routine copies its sources out of the context, works on local arrays and writes once at the
 * end, so a destination may overlap a source. Rewritten S and T words stay local, while a
 * rewritten D word must be stored in the context before the write, which takes its D prefix from
 * there. Min, max and the compare-and-set operations share one lanewise driver.
 */
#include "translation/vfpu/vfpu_helpers.h"

#include <cmath>

#include "translation/vfpu/vfpu_inline.h"
#include "translation/vfpu/vfpu_prefix.h"

namespace orvix {

namespace {

// Guards the four-element lane arrays, the shifts by n - 1 and the index into the divisor table.
constexpr bool lanes_valid(std::uint32_t n) { return n >= 1 && n <= 4; }

constexpr bool is_nan_bits(std::uint32_t b) { return (b & 0x7F800000) == 0x7F800000 && (b & 0x007FFFFF) != 0; }
constexpr bool is_special_bits(std::uint32_t b) { return (b & 0x7F800000) == 0x7F800000; }

// The value rule of vmin/vmax: ordinary values compare as floats (equal values give b), infinities and NaNs by
// their bit patterns (negative patterns in reverse unsigned order, otherwise signed order).
std::uint32_t min_max_lane(std::uint32_t a, std::uint32_t b, bool maximum) {
    // A zero of either sign equals the other here, so the pair gives b for both minimum and
    // maximum.
    if (!is_special_bits(a) && !is_special_bits(b)) {
        const float fa = vfpu_float(a), fb = vfpu_float(b);
        if (maximum)
            return fa > fb ? a : b;
        return fa < fb ? a : b;
    }
    bool a_below, a_above;
    // With both signs set, the larger unsigned pattern is the lower value: -infinity (0xFF800000)
    // ranks below -1.0 (0xBF800000). Otherwise the signed compare works, and a positive NaN
    // (0x7FC00000) ranks above +infinity (0x7F800000).
    if ((a & 0x80000000) && (b & 0x80000000)) {
        a_below = a > b;
        a_above = a < b;
    } else {
        a_below = static_cast<std::int32_t>(a) < static_cast<std::int32_t>(b);
        a_above = static_cast<std::int32_t>(a) > static_cast<std::int32_t>(b);
    }
    if (maximum)
        return a_above ? a : b;
    return a_below ? a : b;
}

// The ordering key of vscmp when the difference is a NaN: the magnitude pattern, negated for a set sign.
std::int32_t compare_key(std::uint32_t b) {
    // The magnitude is at most 0x7FFFFFFF, so negating it cannot overflow; zeros of both signs get
    // key 0.
    const std::int32_t magnitude = static_cast<std::int32_t>(b & 0x7FFFFFFF);
    return (b & 0x80000000) ? -magnitude : magnitude;
}

// Callers pass op 5, 6 or 7, and 5 takes the default branch. With a NaN operand both ordered
// compares are false, so ops 6 and 7 give 0.0.
float compare_set_lane(float a, float b, std::uint32_t op) {
    switch (op) {
    case 7: return a < b ? 1.0f : 0.0f;
    case 6: return a >= b ? 1.0f : 0.0f;
    default: {
        const float diff = a - b;
        if (!std::isnan(diff))
            return diff > 0.0f ? 1.0f : (diff < 0.0f ? -1.0f : 0.0f);
        // Reached for a NaN operand or for two infinities of the same sign. Equal infinities have
        // equal keys and give 0.0; a positive NaN against 1.0 gives 1.0.
        const std::int32_t ka = compare_key(vfpu_bits(a)), kb = compare_key(vfpu_bits(b));
        return ka > kb ? 1.0f : (ka < kb ? -1.0f : 0.0f);
    }
    }
}

// Lane by lane over both prefixed sources; lanes past the count of either prefix stay +0.0.
template <typename Lane>
void vfpu_lanewise(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                   Lane lane) {
    const std::uint32_t s_word = ctx.vfpu_ctrl[vfpu_ctrl_s];
    const std::uint32_t t_word = ctx.vfpu_ctrl[vfpu_ctrl_t];
    std::uint32_t s_raw[4], t_raw[4], sp[4], tp[4];
    vfpu_read_vector(ctx, s, n, s_raw);
    vfpu_read_vector(ctx, t, n, t_raw);
    vfpu_prefix_vector(s_word, s_raw, n, sp);
    vfpu_prefix_vector(t_word, t_raw, n, tp);
    float result[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned i = 0; i < n; ++i) {
        if (vfpu_prefix_lane_beyond(s_word, n, i) || vfpu_prefix_lane_beyond(t_word, n, i))
            continue;
        result[i] = lane(sp[i], tp[i]);
    }
    vfpu_write_dest(ctx, result, d, n);
}

} // namespace

// All lanes but the last come from the raw registers; only the last lane sees the S and T
// prefixes. The grouping of the sums fixes the rounding, so the terms must not be reordered.
void vfpu_cross_or_quat_product(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t,
                                std::uint32_t n) {
    if (!lanes_valid(n))
        return;
    // One lane is a plain +0.0 stored past the D prefix, so the prefixes have to be reset here
    // explicitly.
    if (n == 1) {
        vfpu_set_bits(ctx, vfpu_vector_lanes(d, 1).element[0], 0);
        vfpu_reset_prefixes(ctx);
        return;
    }
    std::uint32_t s_raw[4], t_raw[4];
    vfpu_read_vector(ctx, s, n, s_raw);
    vfpu_read_vector(ctx, t, n, t_raw);
    float sv[4], tv[4];
    for (unsigned i = 0; i < 4; ++i) {
        sv[i] = vfpu_float(s_raw[i]);
        tv[i] = vfpu_float(t_raw[i]);
    }
    const std::uint32_t t_word = ctx.vfpu_ctrl[vfpu_ctrl_t];
    const std::uint32_t t_kept = t_word & 0xFFF0FF00; // abs, constant and the bits above the negate field
    float result[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    std::uint32_t t_rewritten;
    if (n == 3) {
        result[0] = sv[1] * tv[2] - sv[2] * tv[1];
        result[1] = sv[2] * tv[0] - sv[0] * tv[2];
        // Swizzle 0xB1 swaps lanes 0 and 1 (and 2 and 3), and the 2 in the negate field flips lane
        // 1: t' starts with t1, -t0.
        t_rewritten = t_kept | 0x200B1;
    } else if (n == 4) {
        result[0] = ((sv[0] * tv[3] + sv[1] * tv[2]) - sv[2] * tv[1]) + sv[3] * tv[0];
        result[1] = ((-sv[0] * tv[2] + sv[1] * tv[3]) + sv[2] * tv[0]) + sv[3] * tv[1];
        result[2] = ((sv[0] * tv[1] - sv[1] * tv[0]) + sv[2] * tv[3]) + sv[3] * tv[2];
        // Swizzle 0xE4 leaves the lanes in place and negate 7 flips lanes 0 to 2, giving s3 * t3
        // minus the other three products.
        t_rewritten = t_kept | 0x700E4;
    } else {
        // With two lanes every T swizzle becomes 0, so the last lane is the prefixed s lane 2,
        // zero under a neutral S, times t0.
        t_rewritten = t_kept;
    }
    std::uint32_t sp_bits[4], tp_bits[4];
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_s], s_raw, 4, sp_bits);
    vfpu_prefix_vector(t_rewritten, t_raw, 4, tp_bits);
    float sp[4], tp[4];
    for (unsigned i = 0; i < 4; ++i) {
        sp[i] = vfpu_float(sp_bits[i]);
        tp[i] = vfpu_float(tp_bits[i]);
    }
    // Three lanes: s'1 * t'1 + s'0 * t'0, s0 * t1 - s1 * t0 with neutral prefixes; the padding lanes stay out, so an
    // infinite t2 does not turn the sum into a NaN.
    if (n == 3)
        result[2] = sp[1] * tp[1] + sp[0] * tp[0];
    else if (n == 4)
        result[3] = ((sp[0] * tp[0] + sp[1] * tp[1]) + sp[2] * tp[2]) + sp[3] * tp[3];
    else
        result[1] = sp[2] * tp[2];
    // Must precede the write, so that the earlier lanes are stored without saturation or mask.
    ctx.vfpu_ctrl[vfpu_ctrl_d] = vfpu_dest_on_last_lane(ctx.vfpu_ctrl[vfpu_ctrl_d], n);
    vfpu_write_dest(ctx, result, d, n);
}

// Formed as 1 + (-s) by rewriting both prefixes, which lets the remaining prefix bits still act.
void vfpu_complement(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n) {
    if (!lanes_valid(n))
        return;
    const std::uint32_t s_word = ctx.vfpu_ctrl[vfpu_ctrl_s];
    const std::uint32_t t_word = ctx.vfpu_ctrl[vfpu_ctrl_t];
    std::uint32_t s_raw[4], zero[4] = {0, 0, 0, 0}, sp[4], tp[4];
    vfpu_read_vector(ctx, s, n, s_raw);
    // The negate bits are set, not toggled: a negation already in the S word does not cancel out.
    vfpu_prefix_vector(s_word | 0xF0000, s_raw, n, sp);
    // Constant bits with swizzle 1 select 1.0 for each lane. The abs and negate bits of T survive,
    // so abs turns the constant into 1/3 and negate into -1.0.
    vfpu_prefix_vector((t_word & 0xFFFF0F00) | 0xF055, zero, n, tp);
    float result[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned i = 0; i < n; ++i) {
        // The test uses the prefix words as they were set, not the rewritten ones.
        if (vfpu_prefix_lane_beyond(s_word, n, i) || vfpu_prefix_lane_beyond(t_word, n, i))
            continue;
        // A NaN skips the addition and keeps its payload; clearing the sign also undoes the forced
        // negation.
        result[i] = is_nan_bits(sp[i]) ? vfpu_float(sp[i] & 0x7FFFFFFF) : vfpu_float(sp[i]) + vfpu_float(tp[i]);
    }
    vfpu_write_dest(ctx, result, d, n);
}

// Both modes are a four-lane dot product of s with a constant made by the T prefix. For an average
// of (1, 2, 3, 4), 0xFFAA supplies 0.25 per lane and the sum is 2.5.
void vfpu_funnel_add_or_average(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n, bool average) {
    if (!lanes_valid(n))
        return;
    const std::uint32_t t_word = ctx.vfpu_ctrl[vfpu_ctrl_t];
    // Averaging replaces the abs bits, because they help select the constant; the sum keeps them.
    const std::uint32_t t_rewritten =
        average ? (t_word & 0xFFFFF000) | vfpu_average_divisors[n] : (t_word & 0xFFFF0F00) | 0xF055;
    std::uint32_t s_raw[4], zero[4] = {0, 0, 0, 0}, sp[4], tp[4];
    vfpu_read_vector(ctx, s, n, s_raw);
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_s], s_raw, 4, sp);
    vfpu_prefix_vector(t_rewritten, zero, 4, tp);
    float value = 0.0f;
    for (unsigned i = 0; i < 4; ++i)
        value = value + vfpu_float(tp[i]) * vfpu_float(sp[i]);
    vfpu_write_dest_single(ctx, value, d);
}

void vfpu_min_max(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                  bool maximum) {
    if (!lanes_valid(n))
        return;
    vfpu_lanewise(ctx, d, s, t, n,
                  [maximum](std::uint32_t a, std::uint32_t b) { return vfpu_float(min_max_lane(a, b, maximum)); });
}

void vfpu_rotate(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t n, std::uint32_t imm) {
    const unsigned count = vfpu_clamp_lanes(n);
    const unsigned source_element = vfpu_vector_lanes(s, 1).element[0];
    const std::uint32_t raw[4] = {vfpu_get_bits(ctx, source_element), 0, 0, 0};
    const float angle = vfpu_float(vfpu_prefixed_lane_bits(ctx.vfpu_ctrl[vfpu_ctrl_s], raw, 1, 0));
    float sine = std::sin(angle * vfpu_half_pi);
    // The cosine reads the raw register while the sine uses the prefixed angle, so an S constant
    // changes only the sine.
    float cosine = std::cos(vfpu_float(raw[0]) * vfpu_half_pi);
    if (imm & 0x10)
        sine = -sine;
    // Code 1 gives c = 1 and k = 0, hence (sine, cosine, 0, 0). When both name the same lane, the
    // sine fills the others; a lane outside the count is dropped.
    const unsigned c = imm & 3, k = (imm >> 2) & 3;
    float result[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (k == c) {
        for (unsigned i = 0; i < count; ++i)
            result[i] = sine;
    } else if (k < count) {
        result[k] = sine;
    }
    if (count != 0) {
        // The source register among the destination's lanes: the cosine is taken of what that lane now holds.
        const VfpuLanes& lanes = vfpu_vector_lanes(d, count);
        for (unsigned j = 0; j < count; ++j) {
            if (lanes.element[j] == source_element) {
                cosine = std::cos(result[j] * vfpu_half_pi);
                break;
            }
        }
    }
    if (c < count)
        result[c] = cosine;
    // The cosine lane is stored unsaturated and unmasked, whatever D asks for it.
    ctx.vfpu_ctrl[vfpu_ctrl_d] &= ~((3u << (2 * c)) | (1u << (8 + c)));
    vfpu_write_dest(ctx, result, d, n);
}

void vfpu_homogeneous_dot_product(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t,
                                  std::uint32_t n) {
    if (!lanes_valid(n))
        return;
    const unsigned last = n - 1;
    // Puts the constant 1.0 in place of the last s lane: with n = 4 the sum is s0 * t0 + s1 * t1 +
    // s2 * t2 + t3. Abs and negate bits of that lane still apply.
    const std::uint32_t s_rewritten =
        (ctx.vfpu_ctrl[vfpu_ctrl_s] & ~(3u << (2 * last))) | (1u << (2 * last)) | (1u << (12 + last));
    std::uint32_t s_raw[4], t_raw[4], sp[4], tp[4];
    vfpu_read_vector(ctx, s, n, s_raw);
    vfpu_read_vector(ctx, t, n, t_raw);
    vfpu_prefix_vector(s_rewritten, s_raw, 4, sp);
    vfpu_prefix_vector(ctx.vfpu_ctrl[vfpu_ctrl_t], t_raw, 4, tp);
    // Adding +0.0 turns a first product of -0.0 into +0.0.
    float value = vfpu_float(sp[0]) * vfpu_float(tp[0]) + 0.0f;
    for (unsigned i = 1; i < 4; ++i)
        value = value + vfpu_float(sp[i]) * vfpu_float(tp[i]);
    if (std::isnan(value))
        value = vfpu_float(vfpu_bits(value) & 0x7FFFFFFF);
    vfpu_write_dest_single(ctx, value, d);
}

void vfpu_compare_set(AllegrexContext& ctx, std::uint32_t d, std::uint32_t s, std::uint32_t t, std::uint32_t n,
                      std::uint32_t op) {
    // Rejecting other codes here matters because the lane function would treat any unknown op as
    // 5.
    if (!lanes_valid(n) || op < 5 || op > 7)
        return;
    vfpu_lanewise(ctx, d, s, t, n, [op](std::uint32_t a, std::uint32_t b) {
        return compare_set_lane(vfpu_float(a), vfpu_float(b), op);
    });
}

} // namespace orvix
