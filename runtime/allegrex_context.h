#pragma once

#include <cstddef>
#include <cstdint>

namespace orvix {

// The guest CPU state. Translated code, saved thread contexts and HLE handlers all rely on this exact layout;
// saved contexts are plain byte copies.
struct AllegrexContext {
    std::uint32_t gpr[32]; // zero, at, v0, v1, a0-a3, t0-t7, s0-s7, t8, t9, k0, k1, gp, sp, fp, ra
    std::uint32_t hi;
    std::uint32_t lo;
    std::uint32_t pc;
    float fpr[32];
    std::uint32_t fcr31;         // bit 23: compare condition
    float vfpu[128];             // by matrix, column, row
    std::uint32_t vfpu_ctrl[16]; // prefix S, prefix T, prefix D, then the rest in control-register order
};

static_assert(sizeof(AllegrexContext) == 848, "AllegrexContext must be 848 bytes");
static_assert(offsetof(AllegrexContext, pc) == 136);
static_assert(offsetof(AllegrexContext, fcr31) == 268);
static_assert(offsetof(AllegrexContext, vfpu) == 272);
static_assert(offsetof(AllegrexContext, vfpu_ctrl) == 784);

// MIPS register numbers by name.
namespace reg {
// clang-format off
enum : unsigned {
    zero = 0, at = 1, v0 = 2, v1 = 3, a0 = 4, a1 = 5, a2 = 6, a3 = 7,
    t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15,
    s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s5 = 21, s6 = 22, s7 = 23,
    t8 = 24, t9 = 25, k0 = 26, k1 = 27, gp = 28, sp = 29, fp = 30, ra = 31,
};
// clang-format on
} // namespace reg

// A 64-bit result as a function returns it: the low word in v0, the high word in v1.
inline void set_result64(AllegrexContext& ctx, std::uint64_t value) {
    ctx.gpr[reg::v0] = static_cast<std::uint32_t>(value);
    ctx.gpr[reg::v1] = static_cast<std::uint32_t>(value >> 32);
}

} // namespace orvix
