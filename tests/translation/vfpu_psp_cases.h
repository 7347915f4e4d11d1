#pragma once

// VFPU results recorded on a PSP: the transforms (lane i is vector i of the matrix dotted with v), D saturation of a
// NaN (the NaN kept, sign included) and the last lane of vcrsp.t (s0*t1 - s1*t0, without the padding lanes). The
// generated lowering program runs each case in every form of the lowering (prefixes folded, read at run time, T
// only, D only); the lowering test checks the result lanes against these values.

#include <bit>
#include <cstdint>

namespace orvix::test {

constexpr std::uint32_t psp_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// An expected lane that any NaN matches.
inline constexpr std::uint32_t psp_any_nan = 0xFFFFFFFF;

struct VfpuQuadValue {
    const char* name; // a four-lane register (vfpu-as notation)
    std::uint32_t bits[4];
};

// The transform operands: M700 loaded by rows (column C700 is (1, 5, 9, 13)) and R600.
inline constexpr VfpuQuadValue psp_transform_operands[] = {
    {"R700", {psp_bits(1), psp_bits(-2), psp_bits(3), psp_bits(-4)}},
    {"R701", {psp_bits(5), psp_bits(-6), psp_bits(7), psp_bits(-8)}},
    {"R702", {psp_bits(9), psp_bits(-10), psp_bits(11), psp_bits(-12)}},
    {"R703", {psp_bits(13), psp_bits(-14), psp_bits(15), psp_bits(-16)}},
    {"R600", {psp_bits(-13), psp_bits(-2111), psp_bits(33), psp_bits(40)}},
};

inline constexpr std::uint32_t psp_inf = 0x7F800000, psp_minus_inf = 0xFF800000;

struct VfpuPspCase {
    const char* name;
    const char* code[4];     // prefix instructions, then the operation; the rest null
    bool transform_operands; // psp_transform_operands loaded first
    VfpuQuadValue in[2];     // further registers loaded (null name: none)
    const char* out;         // the result register, read with `lanes` lanes
    unsigned lanes;
    std::uint32_t expected[4];
};

// vcrsp.t lane 2 rounds to nearest: the PSP's 1000.199951 and 5000.599609 lie one unit in the last place lower
// (its sum rounds toward zero), which the sums here do not follow.
inline constexpr VfpuPspCase vfpu_psp_cases[] = {
    {"vtfm3.t",
     {"vtfm3.t R100, M700, R600"},
     true,
     {},
     "R100",
     3,
     {psp_bits(-10271), psp_bits(12362), psp_bits(-14453)}},
    {"vtfm4.q",
     {"vtfm4.q R100, M700, R600"},
     true,
     {},
     "R100",
     4,
     {psp_bits(-9751), psp_bits(11802), psp_bits(-13853), psp_bits(15904)}},
    {"vhtfm3.t",
     {"vhtfm3.t R100, M700, R600"},
     true,
     {},
     "R100",
     3,
     {psp_bits(-10559), psp_bits(12682), psp_bits(-14805)}},
    {"vhtfm4.q",
     {"vhtfm4.q R100, M700, R600"},
     true,
     {},
     "R100",
     4,
     {psp_bits(-10258), psp_bits(12348), psp_bits(-14438), psp_bits(16528)}},
    // The prefixed last lane: vector 3 of M700, (-4, -8, -12, -16), through S, dotted with R600 through T.
    {"vtfm4.q [-x, y, z, w] [x, y, z, 1]",
     {"vpfxs [-x, y, z, w]", "vpfxt [x, y, z, 1]", "vtfm4.q R100, M700, R600"},
     true,
     {},
     "R100",
     4,
     {psp_bits(-9751), psp_bits(11802), psp_bits(-13853), psp_bits(-52 + 16888 - 396 - 16)}},
    {"vtfm3.t [0:1]",
     {"vpfxd [0:1, -, -, -]", "vtfm3.t R100, M700, R600"},
     true,
     {},
     "R100",
     3,
     {psp_bits(-10271), psp_bits(12362), 0}},
    // -NaN, -infinity, -0.0, 3.0 saturated.
    {"vmov.q [0:1]",
     {"vpfxd [0:1, 0:1, 0:1, 0:1]", "vmov.q R000, R000"},
     false,
     {{"R000", {0xFFC00000, 0xFF800000, 0x80000000, 0x40400000}}},
     "R000",
     4,
     {0xFFC00000, 0, 0, psp_bits(1)}},
    {"vmov.q [-1:1]",
     {"vpfxd [-1:1, -1:1, -1:1, -1:1]", "vmov.q R000, R000"},
     false,
     {{"R000", {0xFFC00000, 0xFF800000, 0x80000000, 0x40400000}}},
     "R000",
     4,
     {0xFFC00000, psp_bits(-1), 0x80000000, psp_bits(1)}},
    // The matrix last-vector rule: C030 is the last vector of M000.
    {"vmmov.q [0:1]",
     {"vpfxd [0:1, 0:1, 0:1, 0:1]", "vmmov.q M100, M000"},
     false,
     {{"C030", {0xFFC00000, 0xFF800000, 0x80000000, 0x40400000}}},
     "C130",
     4,
     {0xFFC00000, 0, 0, psp_bits(1)}},
    {"vcrsp.t (1, 2, 3)",
     {"vcrsp.t C000, C100, C110"},
     false,
     {{"C100", {psp_bits(1), psp_bits(2), psp_bits(3), 0x7FC00000}},
      {"C110", {psp_bits(-0.1f), psp_bits(1000), psp_inf, 0x7FC00000}}},
     "C000",
     3,
     {psp_inf, psp_minus_inf, 0x447A0CCD}},
    {"vcrsp.t (5, 6, -7)",
     {"vcrsp.t C000, C100, C110"},
     false,
     {{"C100", {psp_bits(5), psp_bits(6), psp_bits(-7), 0}}, {"C110", {psp_bits(-0.1f), psp_bits(1000), psp_inf, 0}}},
     "C000",
     3,
     {psp_inf, psp_minus_inf, 0x459C44CD}},
    {"vcrsp.t t x t",
     {"vcrsp.t C000, C110, C110"},
     false,
     {{"C110", {psp_bits(-0.1f), psp_bits(1000), psp_inf, 0}}},
     "C000",
     3,
     {psp_any_nan, psp_any_nan, 0}},
};

inline constexpr unsigned vfpu_psp_case_count = sizeof vfpu_psp_cases / sizeof vfpu_psp_cases[0];

} // namespace orvix::test
