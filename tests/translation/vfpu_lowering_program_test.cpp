// The vfpu_lowering guest program, translated and run: what its VFPU routines leave in memory and registers, as the
// bit patterns it reports.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <sstream>
#include <string>

#include "driver/translated_driver.h"
#include "tests/support/runtime_harness.h"
#include "translation/vfpu/vfpu_inline.h"

namespace {

using orvix::test::returned_to_zero;
using orvix::test::run_translated_program;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::map<std::string, std::uint32_t> results(const std::string& output) {
    std::map<std::string, std::uint32_t> out;
    std::istringstream in(output);
    std::string name, value;
    while (in >> name >> value)
        out[name] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
    return out;
}

class VfpuProgram : public testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto run = run_translated_program(PROGRAM_PRX);
        stop = run.stop_reason;
        values = results(run.output);
    }
    static std::string stop;
    static std::map<std::string, std::uint32_t> values;

    void expect(const std::string& name, std::uint32_t want) {
        const auto it = values.find(name);
        ASSERT_NE(it, values.end()) << name << " was not reported";
        EXPECT_EQ(it->second, want) << name << std::hex << ": 0x" << it->second << " instead of 0x" << want;
    }
    void expect_lanes(const std::string& name, unsigned first, std::initializer_list<float> lanes) {
        unsigned i = first;
        for (float f : lanes) {
            const char c = static_cast<char>(i < 10 ? '0' + i : 'a' + (i - 10));
            expect(name + "." + c, bits(f));
            ++i;
        }
    }
};

std::string VfpuProgram::stop;
std::map<std::string, std::uint32_t> VfpuProgram::values;

float src(unsigned i) { return static_cast<float>(i + 1) * 0.5f; }

TEST_F(VfpuProgram, RunsToTheEnd) {
    EXPECT_EQ(stop, returned_to_zero);
    EXPECT_GT(values.size(), 100u);
}

TEST_F(VfpuProgram, QuadsLoadAndStoreAtAlignedAddresses) {
    expect("quads.mfv", bits(src(1)));
    expect_lanes("quads", 0, {src(4), src(5), src(6), src(7), src(0), src(1), src(2), src(3)});
    // A row loaded into a cleared matrix and stored as a column and as a row.
    expect_lanes("quads", 8, {src(8), 0.0f, 0.0f, 0.0f, src(8), src(9), src(10), src(11)});
    expect_lanes("quads", 16, {src(1), 10.0f});
}

TEST_F(VfpuProgram, PrefixSequences) {
    // S = [-x, |y|, 1, 1/3] on (1, -2, 3, -4), plus (0.5, 0.25, 2, 8).
    expect_lanes("prefixes", 0, {-0.5f, 2.25f, 3.0f, std::bit_cast<float>(0x3EAAAAABu) + 8.0f});
    // T = [y, x, w, z], D = [0:1, m, -1:1, -]: (0.25, -1, 24, -8) saturated and masked over (1, 1, 1, 1).
    expect_lanes("prefixes", 4, {0.25f, 1.0f, 1.0f, -8.0f});
    // S = [w, z, y, x] set before a branch, consumed at its target; the next operation sees neutral prefixes.
    expect_lanes("prefixes", 8, {-4.0f, 3.0f, -2.0f, 1.0f, 1.0f, -2.0f, 3.0f, -4.0f});
    // S = [|x|, -y, 1/2, 0] set in one routine and consumed in another; then T = [-x, -y, -z, -w] for a vmax.
    expect_lanes("carried", 0, {2.0f, 0.0f, 3.5f, -4.0f, 1.0f, 2.0f, 3.0f, 4.0f});
}

TEST_F(VfpuProgram, MatrixTransforms) {
    // vhtfm4 of the identity with the translation (5, 6, 7) in lane 3 of vectors 0 to 2.
    expect_lanes("matrices", 0, {6.0f, 8.0f, 10.0f, 1.0f});
    // vtfm3 with D saturation [0, 1] in lane 0: only the last lane is clamped.
    expect_lanes("matrices", 4, {1.0f, 2.0f, 1.0f, 0.0f});
    float m[32];
    for (int i = 0; i < 32; ++i)
        m[i] = static_cast<float>((i * 7) % 11) - 4.5f;
    // vtfm4 of matrix 1 with column 0 of matrix 2: lane i is vector i (column i) dotted with the vector, lanes 0 to
    // 2 from +0.0 upward, the last one as the prefixed dot.
    float want[4];
    for (int i = 0; i < 3; ++i) {
        float r = 0.0f;
        for (int k = 0; k < 4; ++k)
            r = r + m[i * 4 + k] * m[16 + k];
        want[i] = r;
    }
    want[3] = (((m[12] * m[16] + 0.0f) + m[13] * m[17]) + m[14] * m[18]) + m[15] * m[19];
    expect_lanes("matrices", 24, {want[0], want[1], want[2], want[3]});
    // vmmov from the transposed form: the first two columns of the result are the first two rows of matrix 1.
    expect_lanes("matrices", 28, {m[0], m[4], m[8], m[12], m[1], m[5], m[9], m[13]});
    // vmmul against the guest FPU's product in the same order.
    unsigned compared = 0;
    std::istringstream in(orvix::test::run_translated_program(PROGRAM_PRX).output);
    std::string name, value, ref;
    while (in >> name >> value) {
        if (name == "product.ref")
            ref = value;
        if (name == "product.vfpu") {
            EXPECT_EQ(value, ref) << "product element " << compared;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 16u);
}

// The values a PSP gives for the same code.
TEST_F(VfpuProgram, ValuesAsThePspComputesThem) {
    // M700 loaded by rows, R600 = (-13, -2111, 33, 40).
    expect_lanes("tfm", 0, {-10271, 12362, -14453});
    expect_lanes("tfm", 4, {-9751, 11802, -13853, 15904});
    expect_lanes("tfm", 8, {-10559, 12682, -14805});
    expect_lanes("tfm", 12, {-10258, 12348, -14438, 16528});
    // S = [-x, y, z, w] on vector 3, (-4, -8, -12, -16); T = [x, y, z, 1].
    expect_lanes("tfm", 16, {-9751, 11802, -13853, 4 * -13 + -8 * -2111 + -12 * 33 + -16});
    // -NaN, -infinity, -0.0, 3.0 saturated: the NaN keeps its bits.
    const float psp_nan = std::bit_cast<float>(0xFFC00000u);
    expect_lanes("sat", 0, {psp_nan, 0.0f, 0.0f, 1.0f});    // [0:1] folded
    expect_lanes("sat", 4, {psp_nan, -1.0f, -0.0f, 1.0f});  // [-1:1] folded
    expect_lanes("sat", 8, {psp_nan, 0.0f, 0.0f, 1.0f});    // [0:1] read at a label
    expect_lanes("sat", 12, {psp_nan, -1.0f, -0.0f, 1.0f}); // [-1:1] on the last vector of vmmov
    // vcrsp.t lane 2 is s0 * t1 - s1 * t0, rounded to nearest (a PSP gives 0x447A0CCC and 0x459C44CC).
    expect("crsp.2", 0x447A0CCDu);
    expect("crsp.6", 0x459C44CDu);
    expect("crsp.a", 0u);
    const float inf = std::numeric_limits<float>::infinity();
    expect_lanes("crsp", 0, {inf, -inf});
    expect_lanes("crsp", 4, {inf, -inf});
}

TEST_F(VfpuProgram, BranchesOnTheVfpuCondition) {
    // vcmp.q LT of (1, 5, -1, 2) and (2, 4, 0, 2): lanes 0 and 2, and "any".
    expect("branches.cc", 0x15);
    // Taken: bvt 0, bvf 1, bvt 4, bvtl 2 (its delay slot runs), bvfl 3 (its delay slot runs). Not taken: bvt 5,
    // bvf 5 after vcmp TR (its delay slot's vcmp FL does not change the outcome), then bvt 4 on the new CC.
    expect("branches", 0x8 | 0x10 | 0x40 | 0x100 | 0x200);
    // A loop closed by bvtl whose delay slot counts the passes taken.
    expect("branches.loop", 4);
}

TEST_F(VfpuProgram, FunctionsWithAFixedMethod) {
    expect_lanes("functions", 0, {10.0f});
    expect_lanes("functions", 4, {2.0f, -4.0f, 6.0f, 0.0f});
    expect_lanes("functions", 8, {1.0f, -1.0f});
    expect("functions.a", 0xFFFFFFD0u); // vf2iz of -3 scaled by 2^4
    expect_lanes("functions", 11,
                 {0.0f, -std::numeric_limits<float>::infinity(), 1.0f, 1.0f, orvix::vfpu_cos(1.0f),
                  std::bit_cast<float>(0x40490FDBu), 1.0f, 18.0f});
}

} // namespace
