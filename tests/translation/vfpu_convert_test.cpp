/*
 * Checks the VFPU conversion helpers bit for bit: integer unpacking and the two directions between
 * half and single floats. The register tests load a Vfpu, call a helper on its ctx with a lane
 * count, and read raw words back, so that NaN payloads and signed zeros are compared exactly. The
 * two pattern tables call the scalar conversions directly, and the last test chains both helpers
 * over every half pattern.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/translation/vfpu_test_support.h"
#include "translation/vfpu/vfpu_convert.h"

using namespace vfpu_test;
using namespace orvix;

namespace {

using Bits = std::vector<std::uint32_t>;

TEST(VfpuUnpack, BytesAndHalfwords) {
    Vfpu v;
    v.set_bits(S010, {0x00FF807F});
    // Operation 0 repeats each byte, lowest first, through the word and shifts right by one: 0x7F
    // becomes 0x7F7F7F7F >> 1 = 0x3FBFBFBF.
    vfpu_unpack_integers(v.ctx, C100, S010, 1, 0);
    EXPECT_EQ(v.get_bits(C100, 4), (Bits{0x3FBFBFBF, 0x40404040, 0x7FFFFFFF, 0}));
    // Operation 1 puts the byte in the top eight bits with zeros below, so 0x80 becomes
    // 0x80000000.
    vfpu_unpack_integers(v.ctx, C100, S010, 1, 1);
    EXPECT_EQ(v.get_bits(C100, 4), (Bits{0x7F000000, 0x80000000, 0xFF000000, 0}));

    v.set_bits(S010, {0x8000FFFF});
    vfpu_unpack_integers(v.ctx, C100, S010, 1, 3);
    EXPECT_EQ(v.get_bits(C100, 2), (Bits{0xFFFF0000, 0x80000000}));
    // Operation 2 shifts each halfword left by 15, not 16, which keeps bit 31 clear: 0x8000
    // becomes 0x40000000.
    vfpu_unpack_integers(v.ctx, C100, S010, 1, 2);
    EXPECT_EQ(v.get_bits(C100, 2), (Bits{0x7FFF8000, 0x40000000}));

    v.set_bits(C010, {0x00010002, 0xFFFF7FFF});
    vfpu_unpack_integers(v.ctx, C100, C010, 2, 3);
    EXPECT_EQ(v.get_bits(C100, 4), (Bits{0x00020000, 0x00010000, 0x7FFF0000, 0xFFFF0000}));
    EXPECT_TRUE(v.prefixes_reset());
}

TEST(VfpuUnpack, PrefixActsOnTheRawWordAndRefusals) {
    Vfpu v;
    v.set_bits(S010, {0x80FF0000});
    v.s() = 0xE4 | 0x100; // abs clears bit 31 of the word
    vfpu_unpack_integers(v.ctx, C100, S010, 1, 1);
    EXPECT_EQ(v.get_bits(C100, 4), (Bits{0, 0, 0xFF000000, 0}));

    v.fill();
    v.s() = 0x55;
    // An operation above 3 or a lane count of 0 or 5 must leave the whole context untouched. The
    // prefix is set to 0x55 first so that even a prefix reset would show up.
    const Vfpu before = v;
    vfpu_unpack_integers(v.ctx, C100, S010, 1, 4);
    vfpu_unpack_integers(v.ctx, C100, S010, 5, 0);
    vfpu_half_to_float(v.ctx, C100, S010, 0);
    vfpu_float_to_half(v.ctx, C100, S010, 5);
    EXPECT_EQ(0, std::memcmp(&v.ctx, &before.ctx, sizeof v.ctx));
}

struct HalfCase {
    std::uint32_t half, single;
};

TEST(VfpuHalfToFloat, WorkedPatterns) {
    // NaN payloads move to the low bits of the single unshifted: 0x7C01 gives 0x7F800001, not
    // 0x7F802000.
    const HalfCase cases[] = {
        {0x3C00, 0x3F800000}, {0x0001, 0x33800000}, {0x7C00, 0x7F800000}, {0xFE00, 0xFF800200},
        {0x8000, 0x80000000}, {0x0000, 0x00000000}, {0x03FF, 0x387FC000}, {0x0400, 0x38800000},
        {0x7BFF, 0x477FE000}, {0xC000, 0xC0000000}, {0x7C01, 0x7F800001},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vfpu_half_bits_to_float_bits(c.half), c.single) << std::hex << c.half;
    EXPECT_EQ(from_bits(0x33800000), std::ldexp(1.0f, -24));
}

TEST(VfpuHalfToFloat, LaneLayout) {
    Vfpu v;
    v.set_bits(C010, {0xC0003C00, 0x00017C00});
    vfpu_half_to_float(v.ctx, C100, C010, 2);
    EXPECT_EQ(v.get_bits(C100, 4), (Bits{0x3F800000, 0xC0000000, 0x7F800000, 0x33800000}));
    v.set(C200, {9, 9, 9, 9});
    // One source word fills two lanes, low half first; the nines show that lanes 2 and 3 are not
    // written.
    vfpu_half_to_float(v.ctx, C200, C010, 1);
    EXPECT_EQ(v.get_bits(C200, 4), (Bits{0x3F800000, 0xC0000000, bits(9), bits(9)}));
}

TEST(VfpuFloatToHalf, WorkedPatterns) {
    // Ties go away from zero: 65520 lies midway between 65504 and 65536 and becomes infinity, and
    // 2^-25 becomes the smallest subnormal.
    const HalfCase cases[] = {
        {0x3C00, bits(1.0f)},
        {0x7C00, bits(65520.0f)},
        {0x7BFF, bits(65504.0f)},
        {0x0000, bits(1.0e-8f)},
        {0x0001, bits(std::ldexp(1.0f, -25))},
        {0x7E01, 0x7FC00001},
        {0x7C00, 0x7F800000},
        {0xFC00, 0xFF800000},
        {0x8000, 0x80000001},
        {0x7C00, bits(1.0e6f)},
        {0x0400, bits(std::ldexp(1.0f, -14))},
        {0x0400, bits(std::ldexp(1.0f, -14) - std::ldexp(1.0f, -26))}, // a subnormal rounding up to the normal
        {0x3C01, bits(1.0f + std::ldexp(1.0f, -11))},                  // halfway rounds up in magnitude
        {0x3800, bits(0.5f - std::ldexp(1.0f, -13))},                  // rounding carries into the exponent
        {0x0000, bits(std::ldexp(1.0f, -26))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vfpu_float_bits_to_half_bits(c.single), c.half) << std::hex << c.single;
}

TEST(VfpuFloatToHalf, WordCounts) {
    Vfpu v;
    v.set(C010, {1.0f, -2.0f, 65504.0f, 0.5f});
    v.set(C100, {7, 7});
    // Two lanes pack into one word, lane 0 in the low half, so the second destination word keeps
    // its 7.
    vfpu_float_to_half(v.ctx, C100, C010, 2);
    EXPECT_EQ(v.get_bits(C100, 2), (Bits{0xC0003C00, bits(7)}));
    vfpu_float_to_half(v.ctx, C100, C010, 4);
    EXPECT_EQ(v.get_bits(C100, 2), (Bits{0xC0003C00, 0x38007BFF}));
    vfpu_float_to_half(v.ctx, S200, S010, 1); // lane 1 comes from the prefixed buffer: +0.0
    EXPECT_EQ(v.single_bits(S200), 0x00003C00u);
    v.s() = 0xE4 | 0x2000; // lane 1 a constant (1): half 0x3C00 in the high half
    vfpu_float_to_half(v.ctx, S200, S010, 1);
    EXPECT_EQ(v.single_bits(S200), 0x3C003C00u);
}

// vh2f then vf2h gives every half pattern back, except the NaNs without the quiet bit (bit 9), which come back
// with it set.
TEST(VfpuHalfRoundTrip, AllPatterns) {
    Vfpu v;
    unsigned changed = 0;
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        // Pairing h with its complement sends every pattern through both halves of the word, which
        // would expose a mix-up of the two.
        const std::uint32_t high = 0xFFFF - h;
        v.set_bits(S010, {(high << 16) | h});
        vfpu_half_to_float(v.ctx, C100, S010, 1);
        vfpu_float_to_half(v.ctx, S200, C100, 2);
        const auto expect = [](std::uint32_t x) {
            const bool nan = (x & 0x7C00) == 0x7C00 && (x & 0x3FF) != 0;
            return nan ? x | 0x200 : x;
        };
        const std::uint32_t word = v.single_bits(S200);
        ASSERT_EQ(word & 0xFFFF, expect(h)) << std::hex << h;
        ASSERT_EQ(word >> 16, expect(high)) << std::hex << high;
        if (expect(h) != h)
            ++changed;
    }
    EXPECT_EQ(changed, 2u * 511u); // both signs, mantissas 1 to 0x1FF
}

} // namespace
