/*
 * Checks the VFPU helpers for cross and quaternion products, complement, funnel, min/max,
 * rotation, homogeneous dot product and compare. A test loads registers into a Vfpu, sets the
 * prefix words s(), t() and d() where it needs them, calls a helper on v.ctx and reads the
 * destination back. A completed call leaves the prefixes reset, so a test that makes several calls
 * sets them again before a call that needs them. Results are compared as bit patterns where the
 * sign of a zero or the exact NaN matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/translation/vfpu_test_support.h"
#include "translation/vfpu/vfpu_helpers.h"
#include "translation/vfpu/vfpu_inline.h"

using namespace vfpu_test;
using namespace orvix;

namespace {

using Lanes = std::vector<float>;
using Bits = std::vector<std::uint32_t>;

// The x axis times the y axis gives the z axis. The comparison is by bits, so a -0.0 in lane 0 or
// 1 would fail.
TEST(VfpuCrossProduct, NeutralPrefixes) {
    Vfpu v;
    v.set(C010, {1, 0, 0});
    v.set(C020, {0, 1, 0});
    vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 3);
    EXPECT_EQ(v.get_bits(C000, 3), (Bits{plus_zero, plus_zero, one_bits}));
    EXPECT_TRUE(v.prefixes_reset());
}

// The last lane of the three-lane cross product is s0 * t1 - s1 * t0: the padding lanes do not enter it, so an
// infinite lane 2 does not make it a NaN. The sums round to nearest; a PSP gives 1000.199951 and 5000.599609, one
// unit in the last place lower.
TEST(VfpuCrossProduct, LastLaneOfThreeLanesLeavesThePaddingOut) {
    const float inf = from_bits(plus_inf);
    struct Case {
        Lanes s, t;
        std::uint32_t lane2;
    };
    // Lane 2 of the first row is 1 * 1000 - 2 * -0.1 = 1000.2. In the third row both operands are
    // equal, so the two products cancel to +0.0 although lane 2 of each operand is infinite.
    const Case cases[] = {
        {{1, 2, 3}, {-0.1f, 1000, inf}, 0x447A0CCD},  // 1000.200012
        {{5, 6, -7}, {-0.1f, 1000, inf}, 0x459C44CD}, // 5000.600098
        {{-0.1f, 1000, inf}, {-0.1f, 1000, inf}, plus_zero},
        {{1, 2, 3}, {4, 5, 6}, bits(1 * 5 - 2 * 4)},
    };
    for (const auto& c : cases) {
        Vfpu v;
        v.set(C010, {c.s[0], c.s[1], c.s[2]});
        v.set(C020, {c.t[0], c.t[1], c.t[2]});
        vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 3);
        const Lanes r = v.get(C000, 3);
        EXPECT_EQ(bits(r[2]), c.lane2) << c.s[0] << " " << c.s[1] << " " << c.s[2] << ": " << r[2];
        EXPECT_EQ(bits(r[0]), bits(c.s[1] * c.t[2] - c.s[2] * c.t[1])) << r[0];
        // Lane 1 is compared only on being a NaN or not. The third row makes it one: infinity *
        // -0.1 - -0.1 * infinity subtracts equal infinities.
        EXPECT_EQ(std::isnan(r[1]), std::isnan(c.s[2] * c.t[0] - c.s[0] * c.t[2])) << r[1];
    }
    // With prefixes the last lane is s'1 * t'1 + s'0 * t'0 (T read as t1, -t0): lanes 2 and 3 are left out.
    Vfpu v;
    v.set(C010, {1, 2, 3});
    v.set(C020, {-0.1f, 1000, inf});
    v.s() = 0x64 | 0xC000; // lanes 2 and 3 of S the constants 2 and 1: they would meet t3 = 0 and t2 = infinity
    vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 3);
    EXPECT_EQ(v.get_bits(C000, 3)[2], 0x447A0CCDu);
}

// The D prefix fields of lane 0 govern the last lane of the result. Lane 0 holds -3 as well, so a
// clamp applied to the wrong lane would show up as (0, 6, -3).
TEST(VfpuCrossProduct, LaneZeroDestinationFieldsActOnTheLastLane) {
    Vfpu v;
    v.set(C010, {1, 2, 3});
    v.set(C020, {4, 5, 6}); // cross product (-3, 6, -3)
    v.d() = 1;              // saturation [0, 1] in lane 0
    vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 3);
    EXPECT_EQ(v.get(C000, 3), (Lanes{-3, 6, 0}));

    // The nines make an unwritten lane visible: lane 2 keeps its 9 while lanes 0 and 1 are written
    // in spite of the mask.
    v.set(C000, {9, 9, 9});
    v.d() = 0x100; // write mask in lane 0
    vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 3);
    EXPECT_EQ(v.get(C000, 3), (Lanes{-3, 6, 9}));
}

TEST(VfpuCrossProduct, PrefixesApplyToTheLastLaneOnly) {
    Vfpu v;
    v.set(C010, {1, 2, 3});
    v.set(C020, {4, 5, 6});
    // 0xE4 is the neutral swizzle and bit 16 negates lane 0. The last lane becomes -1 * 5 - 2 * 4
    // = -13; lane 1 also uses s0 but stays 6.
    v.s() = 0xE4 | 0x10000; // negate s0: only the last lane sees it
    vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 3);
    EXPECT_EQ(v.get(C000, 3), (Lanes{-3, 6, -1 * 5 - 2 * 4}));
}

// Below three lanes there is no cross product left: one lane gives +0.0, two give zeros whose
// signs can depend on the operands.
TEST(VfpuCrossProduct, OneAndTwoLanes) {
    Vfpu v;
    v.set(S000, {7});
    v.d() = 0x100; // masked, yet written
    vfpu_cross_or_quat_product(v.ctx, S000, C010, C020, 1);
    EXPECT_EQ(v.single_bits(S000), plus_zero);
    EXPECT_TRUE(v.prefixes_reset());

    v.set(C010, {1, 2});
    // t0 is negative so that +0.0 * -3 yields -0.0 in lane 1; a helper that merely stored +0.0
    // would fail the bit comparison.
    v.set(C020, {-3, 4});
    vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 2);
    EXPECT_EQ(v.get_bits(C000, 2), (Bits{plus_zero, minus_zero})); // lane 1 = +0.0 * t0
}

// Lane 3 holds the real part, so (0, 0, 0, 1) is the identity.
TEST(VfpuQuaternionProduct, IdentityTimesQ) {
    Vfpu v;
    v.set(C010, {0, 0, 0, 1});
    v.set(C020, {1, 2, 3, 4});
    vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 4);
    EXPECT_EQ(v.get(C000, 4), (Lanes{1, 2, 3, 4}));

    // Neither operand is the identity here, so the signs and the operand order count: lane 0 is 8
    // + 14 - 18 + 20 = 24, while swapped operands would give 32.
    v.set(C010, {1, 2, 3, 4});
    v.set(C020, {5, 6, 7, 8});
    vfpu_cross_or_quat_product(v.ctx, C000, C010, C020, 4);
    EXPECT_EQ(v.get(C000, 4), (Lanes{1 * 8 + 2 * 7 - 3 * 6 + 4 * 5, -1 * 7 + 2 * 8 + 3 * 5 + 4 * 6,
                                     1 * 6 - 2 * 5 + 3 * 8 + 4 * 7, -1 * 5 - 2 * 6 - 3 * 7 + 4 * 8}));
}

// The complement is 1 - x per lane: 0.25 gives 0.75 and -2 gives 3. A NaN keeps its payload bits
// and loses its sign.
TEST(VfpuComplement, Values) {
    Vfpu v;
    v.set_bits(C010, {bits(0.25f), 0x7FC00001, bits(-2.0f)});
    vfpu_complement(v.ctx, C000, C010, 3);
    EXPECT_EQ(v.get_bits(C000, 3), (Bits{bits(0.75f), 0x7FC00001, bits(3.0f)}));

    v.set_bits(C010, {0xFFC00002});
    vfpu_complement(v.ctx, S000, S010, 1);
    EXPECT_EQ(v.single_bits(S000), 0x7FC00002u); // NaN: the sign cleared

    v.set(S010, {0.25f});
    // The selected lane lies beyond the count, and the result lane itself is +0.0; reading the
    // lane as 0 and subtracting would give 1.
    v.s() = 0xE7; // lane 0 reads lane 3 of a one-lane operand
    vfpu_complement(v.ctx, S000, S010, 1);
    EXPECT_EQ(v.single_bits(S000), plus_zero);

    v.set(S010, {0.25f});
    // The constant 1 is the T operand of the subtraction, so the T prefix can change it: the
    // result is 1/3 - 0.25.
    v.t() = 0xE4 | 0x100; // T's abs bit: the constant becomes 1/3
    vfpu_complement(v.ctx, S000, S010, 1);
    EXPECT_EQ(v.single_bits(S000), bits(-0.25f + from_bits(third_bits)));
}

TEST(VfpuFunnel, SumAndAverage) {
    Vfpu v;
    v.set(C010, {1, 2, 3});
    vfpu_funnel_add_or_average(v.ctx, S000, C010, 3, false);
    EXPECT_EQ(v.single(S000), 6.0f);
    EXPECT_TRUE(v.prefixes_reset());

    v.set(C010, {3, 6, 9});
    vfpu_funnel_add_or_average(v.ctx, S000, C010, 3, true);
    const float third = from_bits(third_bits);
    // The expected average repeats the helper's steps, each lane times 1/3 added in lane order
    // with the absent fourth lane as 0. Rounding happens at each step, so dividing the sum 18 by 3
    // need not give the same bits.
    float expected = 0.0f;
    expected = expected + third * 3.0f;
    expected = expected + third * 6.0f;
    expected = expected + third * 9.0f;
    expected = expected + third * 0.0f;
    EXPECT_EQ(v.single_bits(S000), bits(expected));

    // For four and two lanes the factors 1/4 and 1/2 are exact, so plain values suffice: 28 / 4 =
    // 7 and 8 / 2 = 4.
    v.set(C010, {2, 6, 9, 11});
    vfpu_funnel_add_or_average(v.ctx, S000, C010, 4, true);
    EXPECT_EQ(v.single(S000), 7.0f);
    v.set(C010, {2, 6});
    vfpu_funnel_add_or_average(v.ctx, S000, C010, 2, true);
    EXPECT_EQ(v.single(S000), 4.0f);

    // With one lane the result is +0.0, not the source value 5.
    v.set(S010, {5});
    vfpu_funnel_add_or_average(v.ctx, S000, S010, 1, true);
    EXPECT_EQ(v.single_bits(S000), plus_zero);
}

// The single result obeys the lane 0 fields of D: the mask preserves the old 42, and saturation to
// [0, 1] turns the sum 6 into 1.
TEST(VfpuFunnel, DestinationLaneZeroAndMask) {
    Vfpu v;
    v.set(C010, {1, 2, 3});
    v.set(S000, {42});
    v.d() = 0x100;
    vfpu_funnel_add_or_average(v.ctx, S000, C010, 3, false);
    EXPECT_EQ(v.single(S000), 42.0f);
    v.d() = 1;
    vfpu_funnel_add_or_average(v.ctx, S000, C010, 3, false);
    EXPECT_EQ(v.single(S000), 1.0f);
}

struct MinMaxCase {
    const char* what;
    // Bit patterns of the S operand, a, and the T operand, b; floats could not spell out the sign
    // of a NaN.
    std::uint32_t a, b;
    bool maximum;
    std::uint32_t expected;
};

// NaNs take part in the order by their sign: a positive one ranks above +infinity, a negative one
// below -infinity. The two zeros compare equal, and then the T operand is returned for min and max
// alike, so swapping the operands changes the result.
TEST(VfpuMinMax, OrderingOfZerosInfinitiesAndNaNs) {
    const std::uint32_t nan = 0x7FC00000, negative_nan = 0xFFC00000;
    const MinMaxCase cases[] = {
        {"min of +0 and -0 gives t", plus_zero, minus_zero, false, minus_zero},
        {"max of +0 and -0 gives t", plus_zero, minus_zero, true, minus_zero},
        {"max of -0 and +0 gives t", minus_zero, plus_zero, true, plus_zero},
        {"min 1, 2", bits(1.0f), bits(2.0f), false, bits(1.0f)},
        {"max 1, 2", bits(1.0f), bits(2.0f), true, bits(2.0f)},
        {"max of +inf and a positive NaN is the NaN", plus_inf, nan, true, nan},
        {"min of +inf and a positive NaN is +inf", plus_inf, nan, false, plus_inf},
        {"min of -1 and a negative NaN is the NaN", bits(-1.0f), negative_nan, false, negative_nan},
        {"min of -inf and a negative NaN is the NaN", minus_inf, negative_nan, false, negative_nan},
        {"max of -inf and a negative NaN is -inf", minus_inf, negative_nan, true, minus_inf},
        {"min of -inf and -5", minus_inf, bits(-5.0f), false, minus_inf},
        {"max of +inf and 5", plus_inf, bits(5.0f), true, plus_inf},
        {"min of +inf and 5", plus_inf, bits(5.0f), false, bits(5.0f)},
        {"min of a positive NaN and -inf", nan, minus_inf, false, minus_inf},
    };
    for (const auto& c : cases) {
        Vfpu v;
        v.set_bits(S010, {c.a});
        v.set_bits(S020, {c.b});
        // 0x02 is the register number of S020, loaded just above.
        vfpu_min_max(v.ctx, S000, S010, 0x02, 1, c.maximum);
        EXPECT_EQ(v.single_bits(S000), c.expected) << c.what;
    }
}

// A source lane beyond the count forces the result lane to +0.0. Treating it as an operand of 0
// would give max(0, 7) = 7 in lane 0.
TEST(VfpuMinMax, LanesBeyondTheCountGiveZero) {
    Vfpu v;
    v.set(C010, {5, 6});
    v.set(C020, {7, 8});
    v.s() = 0xE6; // lane 0 reads lane 2 of a two-lane operand
    vfpu_min_max(v.ctx, C000, C010, C020, 2, true);
    EXPECT_EQ(v.get_bits(C000, 2), (Bits{plus_zero, bits(8.0f)}));
}

// The angle counts quarter turns, so 1.0 means pi/2. Bits 0 and 1 of the last argument pick the
// cosine lane, bits 2 and 3 the sine lane, and bit 4 negates the sine: 0x19 is cosine lane 1, sine
// lane 2, negated.
TEST(VfpuRotate, SineAndCosineLanes) {
    Vfpu v;
    v.set(S010, {1.0f});
    vfpu_rotate(v.ctx, C100, S010, 2, 0b00100);
    EXPECT_EQ(v.get_bits(C100, 2), (Bits{bits(std::cos(from_bits(0x3FC90FDB))), one_bits}));
    // The float nearest pi/2 is not exactly pi/2, so its cosine is a tiny nonzero number that must
    // not be flushed or special-cased to 0.
    EXPECT_NE(v.get(C100, 2)[0], 0.0f);

    vfpu_rotate(v.ctx, C100, S010, 2, 0b10100);
    EXPECT_EQ(v.get(C100, 2)[1], -1.0f);

    v.set(S010, {0.25f});
    vfpu_rotate(v.ctx, C100, S010, 4, 0); // sine lane = cosine lane: every other lane holds the sine
    const float sine = std::sin(0.25f * vfpu_half_pi), cosine = std::cos(0.25f * vfpu_half_pi);
    EXPECT_EQ(v.get(C100, 4), (Lanes{cosine, sine, sine, sine}));
    vfpu_rotate(v.ctx, C100, S010, 4, 0x19); // [0, c, -s, 0]
    EXPECT_EQ(v.get_bits(C100, 4), (Bits{plus_zero, bits(cosine), bits(-sine), plus_zero}));
    EXPECT_TRUE(v.prefixes_reset());
}

TEST(VfpuRotate, AnglePrefixAndAlwaysWrittenCosine) {
    Vfpu v;
    v.set(S010, {0.25f});
    v.set(C100, {9, 9});
    v.s() = 0xE4 | 0x10000; // the sine sees -angle, the cosine the raw register
    v.d() = 0x100 | 0x200;  // lane 0 (the cosine lane) is written anyway; lane 1 stays masked
    vfpu_rotate(v.ctx, C100, S010, 2, 0b00100);
    EXPECT_EQ(v.get(C100, 2), (Lanes{std::cos(0.25f * vfpu_half_pi), 9}));
    // The previous call reset the prefixes, so S is set again. D stays neutral this time, which
    // lets the sine of the negated angle reach lane 1.
    v.s() = 0xE4 | 0x10000;
    vfpu_rotate(v.ctx, C100, S010, 2, 0b00100);
    EXPECT_EQ(v.get(C100, 2)[1], std::sin(-0.25f * vfpu_half_pi));

    // 0x12 is not a neutral prefix, so the reset is visible. The other helpers tested with a count
    // of 0 leave the prefixes alone instead.
    v.s() = 0x12;
    vfpu_rotate(v.ctx, C100, S010, 0, 0); // no lanes: only the reset
    EXPECT_TRUE(v.prefixes_reset());
}

TEST(VfpuRotate, CountsAboveFourActAsFour) {
    Vfpu v;
    v.fill();
    v.set(S010, {0.5f});
    // The copy is taken after the setup, so both register files start equal and the comparison
    // below covers registers outside the destination too.
    Vfpu w = v;
    vfpu_rotate(v.ctx, C100, S010, 4, 0b00001);
    vfpu_rotate(w.ctx, C100, S010, 6, 0b00001);
    EXPECT_EQ(0, std::memcmp(v.ctx.vfpu, w.ctx.vfpu, sizeof v.ctx.vfpu));
}

// The order of writes is observable when the destination contains the angle: the other lanes are
// stored first, then the register is read again for the cosine. With 0.25 the sine is about 0.383,
// and the cosine lane gets cos(0.383 * pi/2), about 0.825, instead of cos(pi/8), about 0.924.
TEST(VfpuRotate, DestinationHoldingTheSource) {
    // S001 (element 1) is lane 1 of C000.
    Vfpu v;
    v.set(0x20, {0.25f});
    vfpu_rotate(v.ctx, C000, 0x20, 4, 0b00100); // lane 1 gets the sine, so the cosine is taken of the sine
    const float sine = std::sin(0.25f * vfpu_half_pi);
    EXPECT_EQ(v.get(C000, 4), (Lanes{std::cos(sine * vfpu_half_pi), sine, 0, 0}));

    v.set(0x20, {0.25f});
    vfpu_rotate(v.ctx, C000, 0x20, 4, 0b01000); // lane 1 holds +0.0: the cosine becomes cos(0) = 1
    EXPECT_EQ(v.get(C000, 4), (Lanes{1, 0, sine, 0}));
}

// The last S lane is replaced by the constant 1: 4 + 10 + 18 + 7 = 39, with the 100 unused.
TEST(VfpuHomogeneousDot, IgnoresTheLastSourceLane) {
    Vfpu v;
    v.set(C010, {1, 2, 3, 100});
    v.set(C020, {4, 5, 6, 7});
    vfpu_homogeneous_dot_product(v.ctx, S000, C010, C020, 4);
    EXPECT_EQ(v.single(S000), 39.0f);

    v.s() = 0xE4 | 0x800; // abs in the last lane selects 1/3 instead of 1
    vfpu_homogeneous_dot_product(v.ctx, S000, C010, C020, 4);
    EXPECT_EQ(v.single_bits(S000), bits(32.0f + from_bits(third_bits) * 7.0f));

    v.set(C010, {-1, 0, 0});
    v.set(C020, {0, 5, 6});
    vfpu_homogeneous_dot_product(v.ctx, S000, C010, C020, 3);
    EXPECT_EQ(v.single_bits(S000), bits(6.0f));
    v.set(C020, {0, 0, 0});
    vfpu_homogeneous_dot_product(v.ctx, S000, C010, C020, 3); // (-1 * 0 + 0.0) gives +0.0, not -0.0
    EXPECT_EQ(v.single_bits(S000), plus_zero);

    v.set(C020, {from_bits(plus_inf), 0, 0});
    v.set(C010, {0, 0, 0});
    vfpu_homogeneous_dot_product(v.ctx, S000, C010, C020, 3); // 0 * inf: the NaN's sign is cleared
    EXPECT_TRUE(std::isnan(v.single(S000)));
    // isnan accepts either sign, so the sign bit needs its own check.
    EXPECT_EQ(v.single_bits(S000) >> 31, 0u);
}

struct CompareCase {
    const char* what;
    // op is 5 for vscmp, 6 for vsge and 7 for vslt; a, b and expected are bit patterns.
    std::uint32_t op, a, b, expected;
};

// vscmp yields -1, 0 or 1 and ranks NaNs by sign; equal infinities give 0, which a subtraction
// could not deliver. vsge and vslt yield 1 or 0, and both are 0 for a NaN operand, so neither can
// be computed as the negation of the other.
TEST(VfpuCompareSet, Values) {
    const std::uint32_t nan = 0x7FC00000, negative_nan = 0xFFC00000;
    const CompareCase cases[] = {
        {"vscmp +inf, +inf", 5, plus_inf, plus_inf, plus_zero},
        {"vscmp -inf, -inf", 5, minus_inf, minus_inf, plus_zero},
        {"vscmp NaN, 1", 5, nan, one_bits, one_bits},
        {"vscmp -NaN, 1", 5, negative_nan, one_bits, minus_one_bits},
        {"vscmp 1, NaN", 5, one_bits, nan, minus_one_bits},
        {"vscmp NaN, NaN", 5, nan, nan, plus_zero},
        {"vscmp 2, 3", 5, bits(2.0f), bits(3.0f), minus_one_bits},
        {"vscmp 3, 2", 5, bits(3.0f), bits(2.0f), one_bits},
        {"vscmp +0, -0", 5, plus_zero, minus_zero, plus_zero},
        {"vsge 1, 1", 6, one_bits, one_bits, one_bits},
        {"vsge 0, 1", 6, plus_zero, one_bits, plus_zero},
        {"vsge NaN, 1", 6, nan, one_bits, plus_zero},
        {"vslt NaN, 1", 7, nan, one_bits, plus_zero},
        {"vslt 0, 1", 7, plus_zero, one_bits, one_bits},
        {"vslt -0, +0", 7, minus_zero, plus_zero, plus_zero},
    };
    for (const auto& c : cases) {
        Vfpu v;
        v.set_bits(S010, {c.a});
        v.set_bits(S020, {c.b});
        vfpu_compare_set(v.ctx, S000, S010, 0x02, 1, c.op);
        EXPECT_EQ(v.single_bits(S000), c.expected) << c.what;
    }
}

TEST(VfpuCompareSet, LanesBeyondTheCountGiveZero) {
    Vfpu v;
    v.set(C010, {5, 6});
    // Lane 1 is +0.0 for the ordinary reason, 6 >= 8 being false; only lane 0 tests the count.
    v.set(C020, {-1, 8});
    v.s() = 0xE6; // lane 0 reads lane 2 of a two-lane operand: +0.0 >= -1 would be true
    vfpu_compare_set(v.ctx, C000, C010, C020, 2, 6);
    EXPECT_EQ(v.get_bits(C000, 2), (Bits{plus_zero, plus_zero}));
}

TEST(VfpuHelpers, RefusedArgumentsChangeNothing) {
    // Fills the registers and sets non-neutral prefixes, so that a stray write or a prefix reset
    // shows up in the comparison of the whole context.
    const auto check = [](const char* what, auto call) {
        Vfpu v;
        v.fill();
        v.s() = 0x12345;
        v.t() = 0x00F0;
        v.d() = 0x0F;
        const Vfpu before = v;
        call(v.ctx);
        EXPECT_EQ(0, std::memcmp(&v.ctx, &before.ctx, sizeof v.ctx)) << what;
    };
    // 0 and 5 lie just outside the accepted counts 1 to 4. vfpu_rotate is absent because it
    // accepts both.
    for (std::uint32_t n : {0u, 5u}) {
        check("cross", [n](AllegrexContext& c) { vfpu_cross_or_quat_product(c, C000, C010, C020, n); });
        check("complement", [n](AllegrexContext& c) { vfpu_complement(c, C000, C010, n); });
        check("funnel", [n](AllegrexContext& c) { vfpu_funnel_add_or_average(c, C000, C010, n, true); });
        check("min/max", [n](AllegrexContext& c) { vfpu_min_max(c, C000, C010, C020, n, false); });
        check("hdp", [n](AllegrexContext& c) { vfpu_homogeneous_dot_product(c, C000, C010, C020, n); });
        check("compare", [n](AllegrexContext& c) { vfpu_compare_set(c, C000, C010, C020, n, 5); });
    }
    // The count is valid here, so the refusal comes from the operation number alone.
    check("compare op 4", [](AllegrexContext& c) { vfpu_compare_set(c, C000, C010, C020, 2, 4); });
}

} // namespace
