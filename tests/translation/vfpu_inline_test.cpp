#include <gtest/gtest.h>

#include <cmath>

#include "tests/translation/vfpu_test_support.h"
#include "translation/vfpu/vfpu_inline.h"

using namespace vfpu_test;
using namespace orvix;

namespace {

using Lanes = std::vector<float>;

TEST(VfpuInline, SquareRootFamily) {
    EXPECT_TRUE(std::isnan(vfpu_sqrt(-4.0f)));
    EXPECT_EQ(bits(vfpu_sqrt(-4.0f)) >> 31, 0u);
    EXPECT_EQ(bits(vfpu_sqrt(from_bits(0xFFC00001))), 0x7FC00001u);
    EXPECT_EQ(bits(vfpu_sqrt(-0.0f)), plus_zero);
    EXPECT_EQ(bits(vfpu_sqrt(from_bits(plus_inf))), plus_inf);
    EXPECT_EQ(vfpu_sqrt(2.25f), 1.5f);
    EXPECT_EQ(bits(vfpu_rsq(-0.0f)), minus_inf);
    EXPECT_EQ(bits(vfpu_rsq(0.0f)), plus_inf);
    EXPECT_EQ(vfpu_rsq(4.0f), 0.5f);
    EXPECT_TRUE(std::isnan(vfpu_rsq(-1.0f)));
    EXPECT_EQ(bits(vfpu_rcp(0.0f)), plus_inf);
    EXPECT_EQ(bits(vfpu_rcp(-0.0f)), minus_inf);
    EXPECT_EQ(vfpu_rcp(4.0f), 0.25f);
}

TEST(VfpuInline, Trigonometry) {
    EXPECT_EQ(bits(vfpu_half_pi), 0x3FC90FDBu);
    EXPECT_EQ(bits(vfpu_two_over_pi), 0x3F22F983u);
    EXPECT_EQ(vfpu_sin(1.0f), 1.0f);
    const float c = vfpu_cos(1.0f);
    EXPECT_NE(c, 0.0f);
    EXPECT_NEAR(c, -4.37e-8f, 0.01e-8f);
    EXPECT_EQ(vfpu_asin(1.0f), 1.0f);
    EXPECT_TRUE(std::isnan(vfpu_asin(2.0f)));
    EXPECT_EQ(vfpu_exp2(3.0f), 8.0f);
    EXPECT_EQ(vfpu_log2(0.25f), -2.0f);
    EXPECT_EQ(bits(vfpu_log2(0.0f)), minus_inf);
}

TEST(VfpuInline, IntegerToFloatScale) {
    EXPECT_EQ(vfpu_i2f(0x00080000, vfpu_i2f_scale(19)), 1.0f);
    EXPECT_EQ(vfpu_i2f(0xFF800000, vfpu_i2f_scale(23)), -1.0f);
    EXPECT_EQ(vfpu_i2f(0x7FFFFFFF, vfpu_i2f_scale(0)), 2147483648.0f); // rounded to nearest
    EXPECT_EQ(vfpu_i2f(3, vfpu_i2f_scale(31)), 3.0f * std::ldexp(1.0f, -31));
}

struct F2izCase {
    std::uint32_t in;
    unsigned scale;
    std::uint32_t out;
};

TEST(VfpuInline, FloatToIntegerTruncatesAndSaturates) {
    const F2izCase cases[] = {
        {bits(1.9f), 0, 1},
        {bits(-1.9f), 0, 0xFFFFFFFF},
        {bits(1.5f), 16, 98304},
        {0x7FC00000, 0, 0x7FFFFFFF},
        {0xFFC00000, 0, 0x7FFFFFFF},
        {plus_inf, 0, 0x7FFFFFFF},
        {minus_inf, 0, 0x80000000},
        {bits(3.0e9f), 0, 0x7FFFFFFF},
        {bits(-3.0e9f), 0, 0x80000000},
        {bits(1.0f), 31, 0x7FFFFFFF}, // 2^31 is above the largest integer
        {bits(-1.0f), 31, 0x80000000},
        {bits(0.75f), 1, 1},
        {minus_zero, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vfpu_f2iz(from_bits(c.in), vfpu_f2iz_scale(c.scale)), c.out) << std::hex << c.in << " " << c.scale;
}

TEST(VfpuInline, DotProductOrder) {
    const float s[4] = {1, 2, 3, 4}, t[4] = {1, 1, 1, 1};
    EXPECT_EQ(vfpu_dot(s, t, 4), 10.0f);
    // ((1e8 + 1) - 1e8) + 1: the 1 vanishes into 1e8 first, so only the last 1 stays.
    const float s2[4] = {1.0e8f, 1.0f, -1.0e8f, 1.0f};
    EXPECT_EQ(vfpu_dot(s2, t, 4), 1.0f);
    EXPECT_EQ(vfpu_dot(s2, t, 3), 0.0f);
}

TEST(VfpuInline, ScaleByOneLane) {
    Vfpu v;
    v.set(C010, {1, 2, 3});
    v.set(S020, {2});
    float sv[4], tv[4];
    const auto run = [&] {
        vfpu_read_source(v.ctx, C010, 3, v.s(), sv);
        vfpu_read_source(v.ctx, S020, 1, vfpu_scale_t_prefix(v.t()), tv);
        float r[4];
        for (unsigned i = 0; i < 3; ++i)
            r[i] = sv[i] * tv[i];
        vfpu_write_dest(v.ctx, r, C100, 3);
        return v.get(C100, 3);
    };
    EXPECT_EQ(run(), (Lanes{2, 4, 6}));
    v.t() = 0xE4 | 0x20000; // negate lane 1 of the scalar only
    EXPECT_EQ(run(), (Lanes{2, -4, 6}));
    EXPECT_TRUE(v.prefixes_reset());
}

TEST(VfpuInline, ReadSourceUsesTheLaneCountRoutine) {
    Vfpu v;
    v.set(C010, {1, 2});
    float out[4];
    vfpu_read_source(v.ctx, C010, 2, 0xE4, out);
    EXPECT_EQ((Lanes{out[0], out[1], out[2], out[3]}), (Lanes{1, 2, 0, 0}));
    vfpu_read_source(v.ctx, C010, 2, 0x1B, out); // w, z, y, x: lanes 3 and 2 lie beyond the count
    EXPECT_EQ((Lanes{out[0], out[1], out[2], out[3]}), (Lanes{0, 0, 2, 1}));
}

// Lane i of a transform is vector i of the matrix dotted with v; the homogeneous forms add lane n - 1 of vector i
// unmultiplied. The matrix M700 is loaded by rows, so that its vectors (columns) differ from its rows.
TEST(VfpuInline, TransformsAsThePspComputesThem) {
    struct Case {
        const char* name;
        std::uint32_t n;
        bool homogeneous;
        std::uint32_t s, t;
        Lanes expected;
    };
    const Case cases[] = {
        {"vtfm3.t", 3, false, 0xE4, 0xE4, {-10271, 12362, -14453}},
        {"vtfm4.q", 4, false, 0xE4, 0xE4, {-9751, 11802, -13853, 15904}},
        {"vhtfm3.t", 3, true, 0xE4, 0xE4, {-10559, 12682, -14805}},
        {"vhtfm4.q", 4, true, 0xE4, 0xE4, {-10258, 12348, -14438, 16528}},
        {"vtfm2.p", 2, false, 0xE4, 0xE4, {1 * -13 + 5 * -2111, -2 * -13 + -6 * -2111}},
        {"vhtfm2.p", 2, true, 0xE4, 0xE4, {1 * -13 + 5, -2 * -13 + -6}},
        // The last lane through the prefixes: vector 3, (-4, -8, -12, -16), through S = [-x, y, z, w], and v through
        // T = [x, y, z, 1].
        {"vtfm4.q prefixed",
         4,
         false,
         0xE4 | 0x10000,
         0x64 | 0x8000,
         {-9751, 11802, -13853, 4 * -13 + -8 * -2111 + -12 * 33 + -16}},
        // vhtfm3: the last lane is vector 2, (3, 7, 11), through S = [x, -y, z, w], against (-13, -2111, 1).
        {"vhtfm3.t prefixed", 3, true, 0xE4 | 0x20000, 0xE4, {-10559, 12682, 3 * -13 + 7 * 2111 + 11}},
    };
    const float rows[4][4] = {{1, -2, 3, -4}, {5, -6, 7, -8}, {9, -10, 11, -12}, {13, -14, 15, -16}};
    const std::uint32_t R700 = 0x3C, R600 = 0x38, S600 = 0x18;
    for (const auto& c : cases) {
        Vfpu v;
        for (unsigned w = 0; w < 4; ++w)
            v.set(R700 + w, {rows[w][0], rows[w][1], rows[w][2], rows[w][3]});
        v.set(R600, {-13, -2111, 33, 40});
        v.s() = c.s;
        v.t() = c.t;
        const std::uint32_t vector = c.n == 2 && c.homogeneous ? S600 : R600; // one lane: a single register
        vfpu_transform(v.ctx, R100, R700 & ~0x20u, vector, c.n, c.homogeneous);
        EXPECT_EQ(v.get(R100, c.n), c.expected) << c.name;
        EXPECT_TRUE(v.prefixes_reset()) << c.name;
    }
}

TEST(VfpuInline, HomogeneousTransformOfATranslation) {
    Vfpu v;
    // The identity with the translation (5, 6, 7) in lane 3 of vectors 0 to 2.
    v.set(C100, {1, 0, 0, 5});
    v.set(C110, {0, 1, 0, 6});
    v.set(0x06, {0, 0, 1, 7});
    v.set(C130, {0, 0, 0, 1});
    v.set(C200, {1, 2, 3});
    vfpu_transform(v.ctx, C000, M100, C200, 4, true);
    EXPECT_EQ(v.get(C000, 4), (Lanes{6, 8, 10, 1}));
    EXPECT_TRUE(v.prefixes_reset());
}

TEST(VfpuInline, TransformDestinationActsOnTheLastLane) {
    Vfpu v;
    // M100 columns: (1, 0, 2), (0, 1, 3), (0, 0, 4); v = (1, 1, 1) gives (3, 4, 4).
    v.set(0x04, {1, 0, 2});
    v.set(0x05, {0, 1, 3});
    v.set(0x06, {0, 0, 4});
    v.set(C200, {1, 1, 1});
    vfpu_transform(v.ctx, C000, M100, C200, 3, false);
    EXPECT_EQ(v.get(C000, 3), (Lanes{3, 4, 4}));
    v.d() = 1;
    vfpu_transform(v.ctx, C000, M100, C200, 3, false);
    EXPECT_EQ(v.get(C000, 3), (Lanes{3, 4, 1}));
    v.set(C000, {7, 7, 7});
    v.d() = 0x100;
    vfpu_transform(v.ctx, C000, M100, C200, 3, false);
    EXPECT_EQ(v.get(C000, 3), (Lanes{3, 4, 7}));
    // S and T reach only the last lane: vector 2 of the matrix (0, 0, 4) through S, v through T.
    v.s() = 0xE4 | 0x40000; // negate the last element of the vector
    v.t() = 0xF4 | 0x4000;  // lane 2 of v is the constant 1/2
    vfpu_transform(v.ctx, C000, M100, C200, 3, false);
    EXPECT_EQ(v.get(C000, 3), (Lanes{3, 4, -4 * 0.5f}));
}

TEST(VfpuInline, ConditionCodeKeepsTheOtherBits) {
    struct Case {
        std::uint32_t lanes, n, expected;
    };
    const Case cases[] = {
        {0x1, 1, 0xFFFFFFCE | 0x31}, {0x0, 1, 0xFFFFFFCE},        {0x1, 2, 0xFFFFFFCC | 0x11},
        {0x3, 2, 0xFFFFFFCC | 0x33}, {0x5, 3, 0xFFFFFFC8 | 0x15}, {0xF, 4, 0xFFFFFFC0 | 0x3F},
        {0xE, 4, 0xFFFFFFC0 | 0x1E},
    };
    for (const auto& c : cases) {
        AllegrexContext ctx{};
        ctx.vfpu_ctrl[vfpu_ctrl_cc] = 0xFFFFFFFF;
        vfpu_set_cc(ctx, c.lanes, c.n);
        EXPECT_EQ(ctx.vfpu_ctrl[vfpu_ctrl_cc], c.expected) << c.lanes << " " << c.n;
    }
}

} // namespace
