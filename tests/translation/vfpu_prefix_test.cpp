/*
 * Checks how VFPU prefixes change the lanes an operation reads and writes, comparing bit patterns
 * so that NaN payloads and the sign of zero count. The source side goes from the constants table
 * through hand-written lane cases to an exhaustive comparison of the folded plan with the run-time
 * routine. The destination side sends one saturation table through four write paths, then checks
 * masks, lane counts and the reset. A destination write puts the prefixes back to neutral, so a
 * test loads the prefix it needs just before the write it is meant for.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/translation/vfpu_test_support.h"
#include "translation/vfpu/vfpu_matrix.h"

using namespace vfpu_test;
using orvix::VfpuSource;

namespace {

// Turns a run-time lane count into the routine for that fixed count; a count outside 1 to 3 takes
// the four-lane one. The source only points at the prefix and the lanes, which both outlive the
// call.
float lane_through(std::uint32_t prefix, const float (&lanes)[4], unsigned count, unsigned i) {
    const VfpuSource source{&prefix, lanes};
    switch (count) {
    case 1: return orvix::vfpu_source_lane1(source, i);
    case 2: return orvix::vfpu_source_lane2(source, i);
    case 3: return orvix::vfpu_source_lane3(source, i);
    default: return orvix::vfpu_source_lane4(source, i);
    }
}

TEST(VfpuPrefix, ConstantsTable) {
    // The index is the lane's swizzle, plus 4 when its abs bit is set: swizzle 2 gives 2.0, and
    // with abs entry 6, 1/4.
    const std::uint32_t expected[8] = {0x00000000, 0x3F800000, 0x40000000, 0x3F000000,
                                       0x40400000, third_bits, 0x3E800000, sixth_bits};
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(bits(orvix::vfpu_prefix_constants[i]), expected[i]) << i;
    // Ties the two shared literals to the compiler's own rounding, since other tests use them as
    // expected values.
    EXPECT_EQ(third_bits, bits(1.0f / 3.0f));
    EXPECT_EQ(sixth_bits, bits(1.0f / 6.0f));
}

struct LaneCase {
    const char* what;
    std::uint32_t prefix;
    unsigned count, lane;
    std::uint32_t expected;
};

TEST(VfpuPrefix, SourceLaneRules) {
    const float lanes[4] = {1.0f, -2.0f, 3.0f, 0.0f}; // a three-lane operand: lane 3 is the buffer's zero
    // Lane i has its swizzle in bits 2i and 2i+1, abs in bit 8+i, constant in bit 12+i and negate
    // in bit 16+i. 0xE4 is 3, 2, 1, 0 from the top, so each lane selects itself; 0xE5 changes lane
    // 0 to select lane 1. A swizzle at or past the count gives zero even where the buffer holds
    // 3.0, while a constant ignores the count. Negate comes last, so it also acts on constants and
    // on that zero.
    const LaneCase cases[] = {
        {"neutral reads each lane", 0xE4, 3, 1, bits(-2.0f)},
        {"S = 0 reads lane 0 everywhere", 0x00, 3, 2, bits(1.0f)},
        {"swizzle y into lane 0", 0xE5, 3, 0, bits(-2.0f)},
        {"abs clears the sign", 0xE4 | 0x200, 3, 1, bits(2.0f)},
        {"negate flips the sign", 0xE4 | 0x10000, 3, 0, bits(-1.0f)},
        {"abs then negate", 0xE4 | 0x200 | 0x20000, 3, 1, bits(-2.0f)},
        {"lane 3 swizzled into lane 0 of a 3-lane operand reads +0.0", 0xE7, 3, 0, plus_zero},
        {"... and with negate -0.0", 0xE7 | 0x10000, 3, 0, minus_zero},
        {"swizzle 2 of a 2-lane operand reads +0.0", 0xE6, 2, 0, plus_zero},
        {"the same with 4 lanes reads the buffer", 0xE6, 4, 0, bits(3.0f)},
        {"constant, swizzle 0: 0", 0x1000 | (0xE4 & ~3u), 3, 0, 0x00000000},
        {"constant, swizzle 1: 1", 0x1000 | 0xE5, 3, 0, one_bits},
        {"constant, swizzle 2: 2", 0x1000 | 0xE6, 3, 0, 0x40000000},
        {"constant, swizzle 3: 1/2", 0x1000 | 0xE7, 3, 0, 0x3F000000},
        {"constant with abs, swizzle 0: 3", 0x1100 | (0xE4 & ~3u), 3, 0, 0x40400000},
        {"constant with abs, swizzle 1: 1/3", 0x1100 | 0xE5, 3, 0, third_bits},
        {"constant with abs, swizzle 2: 1/4", 0x1100 | 0xE6, 3, 0, 0x3E800000},
        {"constant with abs, swizzle 3: 1/6", 0x1100 | 0xE7, 3, 0, sixth_bits},
        {"negated constant", 0x11000 | 0xE6, 3, 0, 0xC0000000},
        {"constant in lane 3 beyond the count", 0x8000 | 0x40 | (0xE4 & ~0xC0u), 1, 3, one_bits},
        {"lane 2 of a 1-lane operand reads +0.0, negated -0.0", 0xE4 | 0x40000, 1, 2, minus_zero},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bits(lane_through(c.prefix, lanes, c.count, c.lane)), c.expected) << c.what;
}

// A prefix folded at translation time gives the bits the run-time routine gives, for every word and lane count.
TEST(VfpuPrefix, TranslationTimePlanMatchesTheRoutines) {
    // Negative values and a NaN with a payload make a lost abs, negate or payload bit show up in
    // the comparison.
    const std::uint32_t raw[4] = {0xBF800000, 0x7FC00005, 0x00000000, 0xC0400000};
    const float lanes[4] = {from_bits(raw[0]), from_bits(raw[1]), from_bits(raw[2]), from_bits(raw[3])};
    // Twenty bits hold all the fields of a source prefix: eight of swizzle and four each of abs,
    // constant and negate. With four counts and four lanes that makes 16,777,216 comparisons.
    for (std::uint32_t p = 0; p < (1u << 20); ++p) {
        for (unsigned count = 1; count <= 4; ++count) {
            for (unsigned i = 0; i < 4; ++i) {
                const orvix::VfpuLanePlan plan = orvix::vfpu_source_lane_plan(p, count, i);
                // The and mask applies only to a register lane, because abs on a constant picks
                // another table entry instead of clearing a sign. The xor mask applies to both.
                const std::uint32_t folded =
                    (plan.constant ? plan.constant_bits : raw[plan.source] & plan.and_mask) ^ plan.xor_mask;
                const std::uint32_t routine = bits(lane_through(p, lanes, count, i));
                // FAIL returns from the test, so the first mismatch ends the loop instead of
                // flooding the log with millions of messages.
                if (folded != routine) {
                    FAIL() << std::hex << "prefix 0x" << p << " count " << count << " lane " << i << ": 0x" << folded
                           << " against 0x" << routine;
                }
            }
        }
    }
}

TEST(VfpuPrefix, SourceLaneWorksOnBitPatterns) {
    // Abs and negate may touch only bit 31. Ordinary float arithmetic could turn the signalling
    // NaN 0x7F800001 into a quiet one and so change its bits.
    const float lanes[4] = {from_bits(0xFFC00123), from_bits(0x7F800001), 0.0f, 0.0f};
    EXPECT_EQ(bits(lane_through(0xE4 | 0x100, lanes, 2, 0)), 0x7FC00123u);   // abs on a NaN keeps its payload
    EXPECT_EQ(bits(lane_through(0xE4 | 0x20000, lanes, 2, 1)), 0xFF800001u); // negate of a signalling NaN
    EXPECT_EQ(bits(lane_through(0xE4, lanes, 2, 1)), 0x7F800001u);
}

// One lane's two-bit saturation mode with the bits before and after: 1 clamps to [0, 1], 3 clamps
// to [-1, 1], and 0 and 2 leave the value alone.
struct SatCase {
    unsigned mode;
    std::uint32_t in, out;
};

// Every D step saturates alike: vfpu_write_dest, its one-lane form, the inline step of translated code and the last
// vector of a matrix operation. A NaN keeps its bits, sign and payload included.
TEST(VfpuPrefix, DestinationSaturation) {
    const std::uint32_t nan = 0x7FC00000, negative_nan = 0xFFC00001, psp_nan = 0xFFC00000, signalling = 0x7F800001;
    // Zero is where the two clamps differ besides their lower bound: mode 1 turns -0.0 into +0.0
    // and mode 3 keeps the sign. The smallest denormal, 0x00000001, passes mode 1 unchanged, so
    // clamping must not flush it to zero.
    const SatCase cases[] = {
        {1, nan, nan},
        {1, negative_nan, negative_nan},
        {1, signalling, signalling},
        {1, minus_zero, plus_zero},
        {1, bits(2.5f), one_bits},
        {1, bits(-3.0f), plus_zero},
        {1, bits(0.25f), bits(0.25f)},
        {1, plus_inf, one_bits},
        {1, minus_inf, plus_zero},
        {1, 0x00000001, 0x00000001},
        {3, nan, nan},
        {3, negative_nan, negative_nan},
        {3, signalling, signalling},
        {3, minus_zero, minus_zero},
        {3, plus_zero, plus_zero},
        {3, bits(-2.0f), minus_one_bits},
        {3, bits(2.0f), one_bits},
        {3, bits(-0.5f), bits(-0.5f)},
        {0, negative_nan, negative_nan},
        {2, bits(5.0f), bits(5.0f)},
        {2, 0x7F800001, 0x7F800001},
        // The lanes -NaN, -infinity, -0.0, 3.0 as a PSP saturates them.
        {1, psp_nan, psp_nan},
        {1, bits(3.0f), one_bits},
        {3, psp_nan, psp_nan},
        {3, minus_inf, minus_one_bits},
        {3, bits(3.0f), one_bits},
    };
    for (const auto& c : cases) {
        Vfpu v;
        v.d() = c.mode; // lane 0
        const float value = from_bits(c.in);
        orvix::vfpu_write_dest(v.ctx, &value, C100, 1);
        EXPECT_EQ(v.single_bits(C100), c.out) << "write_dest mode " << c.mode << " input " << std::hex << c.in;
        // The write above has reset D, so without loading the mode again this form would run
        // unsaturated.
        v.d() = c.mode;
        orvix::vfpu_write_dest_single(v.ctx, value, S200);
        EXPECT_EQ(v.single_bits(S200), c.out) << "write_dest_single mode " << c.mode << " input " << std::hex << c.in;
        v.set_bits(S300, {c.in});
        v.d() = c.mode;
        // With a side of 1 the only vector is also the last one, the vector that D applies to.
        orvix::vfpu_matrix_move(v.ctx, S400, S300, 1);
        EXPECT_EQ(v.single_bits(S400), c.out) << "matrix last vector mode " << c.mode << " input " << std::hex << c.in;
        EXPECT_EQ(orvix::vfpu_sat_bits(c.in, c.mode), c.out)
            << "inline mode " << c.mode << " input " << std::hex << c.in;
    }
}

TEST(VfpuPrefix, WriteDestMasksLanesAndResets) {
    Vfpu v;
    v.set(C100, {10.0f, 11.0f, 12.0f, 13.0f});
    // S and T start away from their neutral 0xE4, otherwise the reset check below would pass
    // without any reset.
    v.s() = 0x12345;
    v.t() = 0;
    // Lane i has its saturation mode in bits 2i and 2i+1 and its write mask in bit 8+i, so 1 << 4
    // is mode 1 for lane 2.
    v.d() = 0x200 | (1 << 4) | 0x800; // mask lanes 1 and 3, saturate lane 2 to [0, 1]
    const float values[4] = {1.5f, 2.0f, 3.0f, 4.0f};
    orvix::vfpu_write_dest(v.ctx, values, C100, 4);
    // Lane 0 takes 1.5 unclamped because its mode is 0, lane 2 goes from 3.0 to 1.0, and lanes 1
    // and 3 keep the 11.0 and 13.0 loaded above.
    EXPECT_EQ(v.get(C100, 4), (std::vector<float>{1.5f, 11.0f, 1.0f, 13.0f}));
    EXPECT_EQ(values[2], 3.0f); // saturation works on a copy
    EXPECT_TRUE(v.prefixes_reset());

    // Every lane masked: nothing written, prefixes reset all the same.
    v.d() = 0xF00;
    // Spoils S again, so that the check after the fully masked write proves a second reset.
    v.s() = 0;
    orvix::vfpu_write_dest(v.ctx, values, C100, 4);
    EXPECT_EQ(v.get(C100, 4), (std::vector<float>{1.5f, 11.0f, 1.0f, 13.0f}));
    EXPECT_TRUE(v.prefixes_reset());
}

TEST(VfpuPrefix, WriteDestLaneCounts) {
    Vfpu v;
    v.fill();
    const Vfpu before = v;
    v.s() = 0;
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // A count of zero writes no lane but still uses up the prefixes.
    orvix::vfpu_write_dest(v.ctx, values, C100, 0);
    EXPECT_EQ(0, std::memcmp(v.ctx.vfpu, before.ctx.vfpu, sizeof v.ctx.vfpu));
    EXPECT_TRUE(v.prefixes_reset());

    orvix::vfpu_write_dest(v.ctx, values, 0x40, 7); // above 4 acts as 4, here with the wrap: rows 2, 3, 0, 1
    EXPECT_EQ(v.ctx.vfpu[2], 1.0f);
    EXPECT_EQ(v.ctx.vfpu[3], 2.0f);
    EXPECT_EQ(v.ctx.vfpu[0], 3.0f);
    EXPECT_EQ(v.ctx.vfpu[1], 4.0f);
    // Element 4 starts the next column, so the wrap has to stay inside column 0.
    EXPECT_EQ(v.ctx.vfpu[4], before.ctx.vfpu[4]);
}

TEST(VfpuPrefix, ZeroedContextHoldsZeroPrefixesUntilAReset) {
    // Uses a bare context because the Vfpu helper already resets the prefixes in its constructor.
    orvix::AllegrexContext ctx{};
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0u); // S = 0: every lane reads lane 0 until the first reset
    orvix::vfpu_reset_prefixes(ctx);
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0xE4u);
    EXPECT_EQ(ctx.vfpu_ctrl[1], 0xE4u);
    EXPECT_EQ(ctx.vfpu_ctrl[2], 0u);
}

} // namespace
