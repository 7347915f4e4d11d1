// Table tests on a hand-written fixture: Allegrex results that a reference run cannot check, every fault text of the
// lowering and of control flow, the entry cases of a unit body and the registration counts.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/format_hex.h"
#include "driver/translated_driver.h"
#include "runtime/hle_dispatch.h"
#include "runtime/run_loop.h"
#include "translation/abi.h"
#include "translation/game_sites.h"

namespace orvix::generated {
// Declared here so that tests can enter a translated unit without the run loop. Label 0 makes the
// body look up ctx.pc among its labels; other values number the labels from 1.
bool unit_body_0001(Runtime& rt, AllegrexContext& ctx, std::uint16_t label, HotState* hot);
}

namespace {

using orvix::AllegrexContext;
using orvix::Runtime;
namespace reg = orvix::reg;

// Indices into the fixture's case table, in its order.
// clang-format off
enum Case : unsigned {
    // The order is a contract with the fixture: SetUp copies its table as raw words and at()
    // indexes it with these values. A case inserted on one side only shifts all later ones, and
    // case_count also decides where the jump table is looked for.
    f_max, f_min, f_clz, f_clo, f_bitrev, f_wsbh, f_wsbw, f_seb, f_seh, f_ext, f_ins, f_rotr, f_rotrv, f_srav, f_div,
    f_divu, f_mult, f_multu, f_add, f_sub, f_mul_s, f_add_s, f_trunc, f_floor, f_ceil, f_cvt_s_w, f_c_eq, f_c_lt,
    f_c_le, f_ctc1, f_sqrt, f_neg, f_abs,
    x_syscall, x_madd, x_break, x_regimm, x_special3, x_cop1, x_cop1s, x_cfc1, x_cop2, x_lvlq, x_vfpu0, x_vfpu1,
    x_vfpu3, x_vfpu4, x_addi, x_delay,
    c_jal_ra, c_leaf, c_bne_old, c_likely, c_loop, c_outside, c_tail_import, c_far,
    m_lw, m_lbu, m_lh, m_sw, m_sb, m_sh, h_fault, c_table, c_table_other, m_lb,
    case_count
};
// clang-format on

void back_at_zero(Runtime& rt, AllegrexContext&) { rt.stop(orvix::test::returned_to_zero); }
// Writes v0 so that a test which presets another value there can tell that the import was reached.
void io_close(Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = 0; }

// Results are compared as bit patterns: a float comparison would never match a NaN and would take
// -0.0 for 0.0.
std::uint32_t fbits(float f) { return std::bit_cast<std::uint32_t>(f); }
constexpr float inf = std::numeric_limits<float>::infinity();

// Loads the fixture program anew for each test and runs single cases of it by name. A test calls
// fresh, sets the input registers in ctx, calls run_case and then reads the results from the same
// context.
class TranslatorLowering : public testing::Test {
protected:
    void SetUp() override {
        rt_ = orvix::test::load_translated_program(FIXTURE_PRX);
        // run_case sets ra to 0, so a case that returns jumps to address 0; this function turns
        // that into a stop with a known reason.
        rt_->register_function(0, &back_at_zero, "psp_thread_return");
        orvix::register_hle(*rt_, "IoFileMgrForUser", 0x810C4BC3, &io_close);
        const auto& ram = rt_->memory.ram();
        // Searches word by word from guest address 0x08804000 for the marker in front of the case
        // table. The loop also ends once table_ is filled, so the first match counts.
        for (std::uint32_t off = 0x804000; off + 4 <= 0x900000 && table_.empty(); off += 4) {
            std::uint32_t w;
            std::memcpy(&w, ram.data() + off, 4);
            if (w == 0x4D4F5854u) {
                table_.resize(case_count);
                std::memcpy(table_.data(), ram.data() + off + 4, 4 * case_count);
                // The jump table follows the marker and the list: with 67 cases it starts 4 + 268
                // = 272 bytes after the marker. Adding 0x08000000 turns the RAM offset into a
                // guest address.
                jump_table_ = 0x08000000u + off + 4 + 4 * case_count;
            }
        }
        // A fatal failure here keeps the test body from running, where at() would index an empty
        // vector.
        ASSERT_EQ(table_.size(), case_count) << "case table not found";
    }

    std::uint32_t at(Case c) const { return table_[c]; }
    AllegrexContext& ctx() { return rt_->context(); }

    // Runs the case with ra = 0; the caller has set the inputs in ctx.
    std::string run_case(Case c) {
        // Set here and not by the callers, so that a return reaches the function at address 0;
        // values a test puts in ra or sp are overwritten.
        ctx().gpr[reg::ra] = 0;
        ctx().gpr[reg::sp] = 0x09F00000;
        orvix::run(*rt_, at(c), 100000);
        return rt_->stop_reason();
    }
    // Clears the registers left by the previous case. Guest memory and the registered functions
    // stay as they are.
    void fresh() { ctx() = AllegrexContext{}; }

    std::unique_ptr<Runtime> rt_;
    std::vector<std::uint32_t> table_;
    std::uint32_t jump_table_ = 0; // c_table's three entries, after the list of cases
};

TEST_F(TranslatorLowering, IntegerResults) {
    // v0_in is the value of v0 before the case runs. It matters where the result keeps part of it
    // (f_ins) or all of it (c_likely when the branch is not taken).
    struct Row {
        Case c;
        std::uint32_t a0, a1, v0_in, v0;
    };
    // The operands are signed where the instruction is: 0xFFFFFFFD is -3, so f_max with 5 gives 5.
    // Shift amounts in a register count modulo 32: 36 rotates by 4 and 33 shifts by 1. f_ins
    // replaces bits 8 to 19 of the old v0 with 0xABC, which gives 0xFFFABCFF. c_likely with
    // unequal operands must skip its delay slot and leave 0x1234.
    const Row rows[] = {
        {f_max, 5, 0xFFFFFFFD, 0, 5},
        {f_max, 0xFFFFFFFF, 0xFFFFFFF9, 0, 0xFFFFFFFF},
        {f_max, 0x80000000, 0x7FFFFFFF, 0, 0x7FFFFFFF},
        {f_min, 5, 0xFFFFFFFD, 0, 0xFFFFFFFD},
        {f_min, 0x80000000, 0x7FFFFFFF, 0, 0x80000000},
        {f_clz, 0, 0, 0, 32},
        {f_clz, 1, 0, 0, 31},
        {f_clz, 0x00F00000, 0, 0, 8},
        {f_clz, 0x80000000, 0, 0, 0},
        {f_clo, 0xFFFFFFFF, 0, 0, 32},
        {f_clo, 0xF0000000, 0, 0, 4},
        {f_clo, 0, 0, 0, 0},
        {f_bitrev, 0, 1, 0, 0x80000000},
        {f_bitrev, 0, 0x12345678, 0, 0x1E6A2C48},
        {f_wsbh, 0, 0x11223344, 0, 0x22114433},
        {f_wsbw, 0, 0x11223344, 0, 0x44332211},
        {f_seb, 0, 0x000000F0, 0, 0xFFFFFFF0},
        {f_seb, 0, 0x12345670, 0, 0x70},
        {f_seh, 0, 0x00008001, 0, 0xFFFF8001},
        {f_seh, 0, 0x12347FFF, 0, 0x7FFF},
        {f_ext, 0x12345678, 0, 0, 0x67},
        {f_ins, 0x00000ABC, 0, 0xFFFFFFFF, 0xFFFABCFF},
        {f_rotr, 0, 0x12345678, 0, 0x78123456},
        {f_rotrv, 4, 0x12345678, 0, 0x81234567},
        {f_rotrv, 36, 0x12345678, 0, 0x81234567},
        {f_srav, 33, 0x80000000, 0, 0xC0000000},
        {f_add, 0xFFFFFFFF, 1, 7, 0},
        {f_sub, 5, 7, 0, 0xFFFFFFFE},
        {c_bne_old, 0, 5, 0, 1}, // a2 = 5 as well: the delay slot's new a2 does not count
        {c_likely, 1, 2, 0x1234, 0x1234},
        {c_likely, 3, 3, 0x1234, 9},
        {c_far, 1, 0, 0, 1106}, // a0 = 5 + 1 in a delay slot in the next unit's first word
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "case " << r.c << " a0 " << std::hex << r.a0 << " a1 " << r.a1);
        fresh();
        ctx().gpr[reg::a0] = r.a0;
        ctx().gpr[reg::a1] = r.a1;
        // The same for all rows; c_bne_old needs it equal to its a1 of 5.
        ctx().gpr[reg::a2] = 5;
        ctx().gpr[reg::v0] = r.v0_in;
        EXPECT_EQ(run_case(r.c), orvix::test::returned_to_zero);
        EXPECT_EQ(ctx().gpr[reg::v0], r.v0);
        // Register 0 must still read as zero after whatever the case did.
        EXPECT_EQ(ctx().gpr[0], 0u);
    }
}

TEST_F(TranslatorLowering, MultiplyAndDivide) {
    struct Row {
        Case c;
        std::uint32_t a0, a1, hi, lo;
    };
    // Division by zero does not trap: hi receives the dividend, and lo is -1, or 1 when a signed
    // dividend is negative. 0x80000000 / -1 does not fit and must give 0x80000000 with remainder
    // 0, a division that C++ leaves undefined. Signed quotients round toward zero: -7 / 2 is -3
    // with remainder -1. 0x80000000 * 2 tells the multiplies apart, with hi 0xFFFFFFFF signed and
    // 1 unsigned.
    const Row rows[] = {
        {f_div, 5, 0, 5, 0xFFFFFFFF},
        {f_div, 0xFFFFFFFB, 0, 0xFFFFFFFB, 1},
        {f_div, 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {f_div, 0xFFFFFFF9, 2, 0xFFFFFFFF, 0xFFFFFFFD},
        {f_divu, 7, 0, 7, 0xFFFFFFFF},
        {f_divu, 0xFFFFFFFF, 16, 15, 0x0FFFFFFF},
        {f_mult, 0x80000000, 2, 0xFFFFFFFF, 0},
        {f_multu, 0x80000000, 2, 1, 0},
        {f_mult, 0xFFFFFFFD, 4, 0xFFFFFFFF, 0xFFFFFFF4},
        {f_multu, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "case " << r.c << " a0 " << std::hex << r.a0 << " a1 " << r.a1);
        fresh();
        ctx().gpr[reg::a0] = r.a0;
        ctx().gpr[reg::a1] = r.a1;
        EXPECT_EQ(run_case(r.c), orvix::test::returned_to_zero);
        EXPECT_EQ(ctx().hi, r.hi);
        EXPECT_EQ(ctx().lo, r.lo);
    }
}

// A multiply followed by a load and another multiply: the second one's product where the load reads, the first
// one's whole product, hi too, where the load faults.
TEST_F(TranslatorLowering, MultiplyBeforeAFaultingLoadLeavesItsProduct) {
    // Chosen so that the two products differ in both halves. The first is the signed a0 * a1,
    // 0xC0000001FFFFFFFD; the second is a1 * a1, 0x3FFFFFFD00000009.
    const std::uint32_t a0 = 0x80000001u, a1 = 0x7FFFFFFDu;
    fresh();
    ctx().gpr[reg::a0] = a0;
    ctx().gpr[reg::a1] = a1;
    ctx().gpr[reg::a2] = 0x08800000u;
    EXPECT_EQ(run_case(h_fault), orvix::test::returned_to_zero);
    EXPECT_EQ(ctx().hi, 0x3FFFFFFDu);
    EXPECT_EQ(ctx().lo, 0x00000009u);
    fresh();
    ctx().gpr[reg::a0] = a0;
    ctx().gpr[reg::a1] = a1;
    // The load now faults before the second multiply, so the first product, otherwise overwritten
    // unread, has to be visible in the context.
    ctx().gpr[reg::a2] = 0;
    std::string stop;
    try {
        stop = run_case(h_fault);
    } catch (const std::exception& e) {
        // The fault may surface as an exception or as a stop reason; both end up in the same
        // string.
        stop = e.what();
    }
    // 45 is the length of the fixed part of the message; the address and what follows it are not
    // compared here.
    EXPECT_EQ(stop.substr(0, 45), "Guest memory access outside PSP RAM/EDRAM at ");
    EXPECT_EQ(ctx().hi, 0xC0000001u);
    EXPECT_EQ(ctx().lo, 0xFFFFFFFDu);
}

TEST_F(TranslatorLowering, OverflowTrapLeavesDestination) {
    struct Row {
        Case c;
        std::uint32_t a0, a1;
    };
    // One positive overflow (0x7FFFFFFF + 1), one subtraction whose result 2^31 does not fit, and
    // one negative overflow whose 32-bit sum wraps to 0, so that a zero result cannot pass for a
    // valid one.
    for (const Row& r : {Row{f_add, 0x7FFFFFFF, 1}, Row{f_sub, 0, 0x80000000}, Row{f_add, 0x80000000, 0x80000000}}) {
        fresh();
        ctx().gpr[reg::a0] = r.a0;
        ctx().gpr[reg::a1] = r.a1;
        // A value that none of the sums produces, to show that the trap comes before the write to
        // v0.
        ctx().gpr[reg::v0] = 0x5555;
        // The encodings of add and sub with v0 as destination and a0 and a1 as operands, as the
        // message must quote them.
        const std::uint32_t word = r.c == f_add ? 0x00851020 : 0x00851022;
        EXPECT_EQ(run_case(r.c), "Allegrex arithmetic overflow for " + orvix::format_hex32(word) + " at " +
                                     orvix::format_hex32(at(r.c)));
        EXPECT_EQ(ctx().gpr[reg::v0], 0x5555u);
        // pc stays on the trapping instruction, which is the first of its case.
        EXPECT_EQ(ctx().pc, at(r.c));
    }
}

TEST_F(TranslatorLowering, FloatResults) {
    const std::uint32_t nan = 0x7FC00000;
    struct Row {
        Case c;
        std::uint32_t f12, f14, f0;
    };
    // Zero times infinity must give the positive NaN 0x7FC00000 whatever the signs, while x86 by
    // itself would produce 0xFFC00000. Conversions saturate: NaN and values too large give
    // 0x7FFFFFFF, values too small 0x80000000. 2147483520 is the largest float below 2^31 and
    // converts exactly. In the other direction 0x7FFFFFFF has no exact float and rounds up to
    // 2147483648. f_neg and f_abs change the sign bit alone, also on a NaN or a zero.
    const Row rows[] = {
        {f_mul_s, fbits(0.0f), fbits(inf), nan},
        {f_mul_s, fbits(inf), fbits(-0.0f), nan},
        {f_mul_s, fbits(-0.0f), fbits(-inf), nan},
        {f_mul_s, fbits(-inf), fbits(0.0f), nan},
        {f_mul_s, fbits(2.0f), fbits(3.0f), fbits(6.0f)},
        {f_mul_s, fbits(inf), fbits(2.0f), fbits(inf)},
        {f_trunc, fbits(1.9f), 0, 1},
        {f_trunc, fbits(-1.9f), 0, 0xFFFFFFFF},
        {f_trunc, nan, 0, 0x7FFFFFFF},
        {f_trunc, fbits(inf), 0, 0x7FFFFFFF},
        {f_trunc, fbits(-inf), 0, 0x80000000},
        {f_trunc, fbits(3.0e9f), 0, 0x7FFFFFFF},
        {f_trunc, fbits(-3.0e9f), 0, 0x80000000},
        {f_trunc, fbits(2147483520.0f), 0, 2147483520u},
        {f_trunc, fbits(-2147483648.0f), 0, 0x80000000},
        {f_floor, fbits(-1.5f), 0, 0xFFFFFFFE},
        {f_ceil, fbits(-1.5f), 0, 0xFFFFFFFF},
        {f_floor, nan, 0, 0x7FFFFFFF},
        {f_ceil, fbits(2.25f), 0, 3},
        {f_cvt_s_w, 0xFFFFFFFE, 0, fbits(-2.0f)},
        {f_cvt_s_w, 0x7FFFFFFF, 0, fbits(2147483648.0f)},
        {f_neg, nan, 0, 0xFFC00000},
        {f_abs, fbits(-0.0f), 0, 0},
        {f_sqrt, fbits(16.0f), 0, fbits(4.0f)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "case " << r.c << " f12 " << std::hex << r.f12);
        fresh();
        // The rows hold raw bits because f_cvt_s_w reads an integer from the register: 0xFFFFFFFE
        // is -2 there.
        ctx().fpr[12] = std::bit_cast<float>(r.f12);
        ctx().fpr[14] = std::bit_cast<float>(r.f14);
        EXPECT_EQ(run_case(r.c), orvix::test::returned_to_zero);
        EXPECT_EQ(fbits(ctx().fpr[0]), r.f0);
    }
    // add.s of +inf and -inf and sqrt.s of a negative number give a NaN, without the rewriting of mul.s.
    for (const Case c : {f_add_s, f_sqrt}) {
        // For f_sqrt f12 is the operand. The sign and payload of the NaN are left open, so the
        // check is isnan and not a bit pattern.
        fresh();
        ctx().fpr[12] = c == f_add_s ? inf : -1.0f;
        ctx().fpr[14] = -inf;
        run_case(c);
        EXPECT_TRUE(std::isnan(ctx().fpr[0]));
    }
}

TEST_F(TranslatorLowering, ComparesAndControlWord) {
    const float nan = std::bit_cast<float>(0x7FC00000u);
    struct Row {
        Case c;
        float a, b;
        std::uint32_t fcr_in, fcr_out;
    };
    // The result of a compare is bit 23 (0x00800000), and the other bits must survive: 0x01000000
    // becomes 0x01800000 when the compare holds. The NaN rows start with bit 23 set, to show that
    // an unordered compare clears it instead of leaving it alone.
    const Row rows[] = {
        {f_c_eq, nan, nan, 0x00800000, 0},
        {f_c_eq, 0.0f, -0.0f, 0, 0x00800000},
        {f_c_lt, 1.0f, 2.0f, 0x01000000, 0x01800000},
        {f_c_lt, 2.0f, 1.0f, 0x01800000, 0x01000000},
        {f_c_lt, nan, 1.0f, 0x00800000, 0},
        {f_c_le, 2.0f, 2.0f, 0, 0x00800000},
        {f_c_le, 1.0f, nan, 0x00800001, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "case " << r.c << " " << r.a << " " << r.b);
        fresh();
        ctx().fpr[12] = r.a;
        ctx().fpr[14] = r.b;
        ctx().fcr31 = r.fcr_in;
        EXPECT_EQ(run_case(r.c), orvix::test::returned_to_zero);
        EXPECT_EQ(ctx().fcr31, r.fcr_out);
    }
    fresh();
    ctx().gpr[reg::a0] = 0xFFFFFFFF;
    EXPECT_EQ(run_case(f_ctc1), orvix::test::returned_to_zero);
    // Writing all ones must set bits 0 to 6, 12 to 16, 23 and 24, and must leave bits 17 to 22 and
    // 25 to 31 clear. Bits 7 to 11 are in neither mask, so nothing is demanded of them.
    const std::uint32_t kept = 0x7Fu | (0x1Fu << 12) | (1u << 23) | (1u << 24);
    const std::uint32_t cleared = (0x3Fu << 17) | (0x7Fu << 25);
    EXPECT_EQ(ctx().fcr31 & kept, kept);
    EXPECT_EQ(ctx().fcr31 & cleared, 0u);
    // The case also hands back the control word in v0, which must show the masked value and not
    // the one that was written.
    EXPECT_EQ(ctx().gpr[reg::v0], ctx().fcr31);
}

TEST_F(TranslatorLowering, FaultTexts) {
    struct Row {
        Case c;
        std::uint32_t word;
        const char* text;
    };
    // The word column must match what the fixture holds at the case, since the message quotes it.
    // The same words appear with the same texts in the classifier's table test, so a changed text
    // has to be changed in both.
    const Row rows[] = {
        {x_syscall, 0x00004C4C, "syscall not lowered yet"},
        {x_madd, 0x0000001C, "special? not lowered yet"},
        {x_break, 0x0000000D, "special? not lowered yet"},
        {x_regimm, 0x04840000, "regimm? not lowered yet"},
        {x_special3, 0x7C00003B, "special3? not lowered yet"},
        {x_cop1, 0x44200000, "cop1? not lowered yet"},
        {x_cop1s, 0x46000008, "cop1.s? not lowered yet"},
        {x_cfc1, 0x44420000, "unsupported CFC1 control register"},
        {x_cop2, 0x48200000, "cop2/vfpu not lowered yet"},
        {x_lvlq, 0xD4000000, "vfpu not lowered yet"},
        {x_vfpu0, 0x61000000, "vfpu0 not lowered yet"},
        {x_vfpu1, 0x65800000, "vfpu1 not lowered yet"},
        {x_vfpu3, 0x6E000000, "vfpu3 not lowered yet"},
        {x_vfpu4, 0xD2A00000, "vfpu4 not lowered yet"},
        {x_addi, 0x20420001, "unknown not lowered yet"},
    };
    for (const Row& r : rows) {
        fresh();
        EXPECT_EQ(run_case(r.c), "Unsupported Allegrex instruction " + orvix::format_hex32(r.word) + " at " +
                                     orvix::format_hex32(at(r.c)) + ": " + r.text);
        // The unsupported instruction comes first in its case, so pc must still be the case's
        // address.
        EXPECT_EQ(ctx().pc, at(r.c));
        EXPECT_TRUE(rt_->stopped());
    }
    // A branch in a delay slot: the fault names the delay slot; the outer jump is not taken.
    fresh();
    // Read from guest memory, so that the expected text follows whatever branch the fixture has in
    // the delay slot.
    const std::uint32_t slot_word = rt_->memory.read32(at(x_delay) + 4);
    EXPECT_EQ(run_case(x_delay), "Unsupported Allegrex instruction " + orvix::format_hex32(slot_word) + " at " +
                                     orvix::format_hex32(at(x_delay) + 4) + ": control flow in delay slot");
    // The message names the slot at x_delay + 4, but pc stays on the jump that owns it.
    EXPECT_EQ(ctx().pc, at(x_delay));
}

TEST_F(TranslatorLowering, ControlFlowForms) {
    fresh();
    EXPECT_EQ(run_case(c_jal_ra), orvix::test::returned_to_zero);
    EXPECT_EQ(ctx().gpr[reg::v0], at(c_jal_ra) + 12); // jal writes ra before its delay slot runs

    fresh();
    // Neither 77 nor a leftover: the 0 expected below has to come from io_close.
    ctx().gpr[reg::v0] = 77;
    EXPECT_EQ(run_case(c_tail_import), orvix::test::returned_to_zero); // j to an import stub
    EXPECT_EQ(ctx().gpr[reg::v0], 0u);
    // fresh has set a0 to 0 and io_close does not touch it, so the 3 comes from the case's own
    // code.
    EXPECT_EQ(ctx().gpr[reg::a0], 3u);

    fresh();
    // The target is an address with no registered function, which stops the run with a message.
    EXPECT_EQ(run_case(c_outside), "No recompiled function registered at 0x09000000");
}

// Loads and stores at base + offset: the inline RAM path and the checked accessor agree at RAM's first and last bytes,
// in its mirrors and in EDRAM (signed loads extend on both paths), and every address outside (below RAM, past its
// end, wrapping past 0xFFFFFFFF) faults at the first byte outside, leaving the run; with the write watch on, stores
// take the checked path and still land.
TEST_F(TranslatorLowering, MemoryAccessesAtTheEdgesOfRam) {
    const std::uint32_t end = 0x08000000u + static_cast<std::uint32_t>(rt_->memory.ram().size());
    // base goes into a0 and address is what the case must then reach: the offset is -4 for m_lw
    // and m_sw, 2 for the halfword cases and 3 for the byte cases. The address is used for the
    // expectations alone, so it has to be kept in step with base.
    struct Row {
        Case c;
        std::uint32_t base;
        std::uint32_t address; // base plus the case's offset
        unsigned bytes;
    };
    // The rows do not say whether an access is valid; outside() works that out. m_lh at end - 1
    // straddles the edge: its first byte is inside, so the fault must name end. A base of 0 with
    // offset -4 wraps to 0xFFFFFFFC.
    const Row rows[] = {
        {m_lw, 0x08000004u, 0x08000000u, 4},
        {m_lw, end, end - 4, 4},
        {m_lw, 0x48000104u, 0x48000100u, 4},
        {m_lw, 0x88000204u, 0x88000200u, 4},
        {m_lw, 0xC8000304u, 0xC8000300u, 4},
        {m_lw, 0x04000014u, 0x04000010u, 4},
        {m_lw, 0x00010004u, 0x00010000u, 4},
        {m_lw, 0x08000000u, 0x07FFFFFCu, 4},
        {m_lw, end + 4, end, 4},
        {m_lw, 0x00000000u, 0xFFFFFFFCu, 4},
        {m_lbu, end - 4, end - 1, 1},
        {m_lbu, end - 3, end, 1},
        {m_lbu, 0x07FFFFFCu, 0x07FFFFFFu, 1},
        {m_lh, end - 4, end - 2, 2},
        {m_lh, end - 3, end - 1, 2},
        {m_lh, 0x4A000000u - 4, 0x4A000000u - 2, 2},
        {m_lh, 0x04000200u, 0x04000202u, 2},
        {m_lb, end - 4, end - 1, 1},
        {m_lb, 0x04000100u, 0x04000103u, 1},
        {m_lb, 0x88000000u, 0x88000003u, 1},
        {m_sw, 0x08000004u, 0x08000000u, 4},
        {m_sw, end, end - 4, 4},
        {m_sw, 0x88000404u, 0x88000400u, 4},
        {m_sw, 0x04000024u, 0x04000020u, 4},
        {m_sw, end + 4, end, 4},
        {m_sw, 0x00000000u, 0xFFFFFFFCu, 4},
        {m_sb, end - 4, end - 1, 1},
        {m_sb, end - 3, end, 1},
        {m_sh, end - 4, end - 2, 2},
        {m_sh, 0x07FFFFFCu, 0x07FFFFFEu, 2},
    };
    // The first byte of the access outside memory, or 0 when there is none.
    auto outside = [&](std::uint32_t a, unsigned bytes) {
        // Asks byte by byte, because a check of the whole range would not tell which byte is the
        // first one outside. Returning 0 for none works as long as no row has its first invalid
        // byte at address 0.
        for (std::uint32_t i = 0; i < bytes; ++i) {
            if (!rt_->memory.is_valid_range(a + i, 1)) {
                return a + i;
            }
        }
        return 0u;
    };
    auto read = [&](std::uint32_t a, unsigned bytes) {
        return bytes == 4 ? rt_->memory.read32(a) : bytes == 2 ? rt_->memory.read16(a) : rt_->memory.read8(a);
    };
    for (const bool watch : {false, true}) {
        rt_->memory.write_watch = watch;
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << "case " << r.c << " at 0x" << r.address << " watch " << watch);
            const bool store = r.c == m_sw || r.c == m_sb || r.c == m_sh;
            const std::uint32_t fault = outside(r.address, r.bytes);
            const bool valid = fault == 0;
            if (valid) {
                // Gives loads a known value and wipes earlier stores. The bytes read by m_lb
                // (0xA1) and m_lh (0xA1B2) have their top bit set, so a missing sign extension
                // shows. Invalid rows are left out because this write would itself go outside
                // memory.
                rt_->memory.write32(r.address & ~3u, 0xA1B2C3D4u);
            }
            fresh();
            ctx().gpr[reg::a0] = r.base;
            ctx().gpr[reg::a1] = 0x8899AABBu;
            std::string stop;
            try {
                stop = run_case(r.c);
            } catch (const std::exception& e) {
                stop = e.what();
            }
            if (!valid) {
                const std::string text = "Guest memory access outside PSP RAM/EDRAM at " + orvix::format_hex32(fault);
                // The blank after the address is compared as well, so that the text must end the
                // address there.
                EXPECT_EQ(stop.substr(0, text.size() + 1), text + " ");
                continue;
            }
            EXPECT_EQ(stop, orvix::test::returned_to_zero);
            const std::uint32_t mask = r.bytes == 4 ? 0xFFFFFFFFu : r.bytes == 2 ? 0xFFFFu : 0xFFu;
            if (store) {
                // Narrow stores write the low part of a1: 0xBB for a byte, 0xAABB for a halfword.
                EXPECT_EQ(read(r.address, r.bytes), 0x8899AABBu & mask);
            } else if (r.c == m_lh) {
                // read() extends with zeros, so the expected value is narrowed to a signed type
                // first: 0xA1B2 becomes 0xFFFFA1B2.
                EXPECT_EQ(ctx().gpr[reg::v0],
                          static_cast<std::uint32_t>(static_cast<std::int16_t>(read(r.address, 2))));
            } else if (r.c == m_lb) {
                EXPECT_EQ(ctx().gpr[reg::v0], static_cast<std::uint32_t>(static_cast<std::int8_t>(read(r.address, 1))));
            } else {
                EXPECT_EQ(ctx().gpr[reg::v0], read(r.address, r.bytes));
            }
        }
    }
    rt_->memory.write_watch = false;
}

// A register jump through a jump table goes to each of its cases, and to whatever else the table comes to hold: a
// label of the unit below, between or above the cases through the label table; an address off a word is no entry.
TEST_F(TranslatorLowering, JumpTableReachesItsCasesAndAnyOtherTarget) {
    // The original targets are read before the rows overwrite entries, so the table itself
    // supplies the expected case addresses.
    const std::uint32_t one = rt_->memory.read32(jump_table_);
    const std::uint32_t two = rt_->memory.read32(jump_table_ + 4);
    const std::uint32_t three = rt_->memory.read32(jump_table_ + 8);
    struct Row {
        std::uint32_t index;
        std::uint32_t entry; // written into the table at index
        std::string stop;
        std::uint32_t v0;
    };
    const std::string back = orvix::test::returned_to_zero;
    const Row rows[] = {
        {0, one, back, 11},
        {1, two, back, 22},
        {2, three, back, 33},
        {1, at(c_table_other), back, 23},
        {1, at(f_max), back, 4},   // below the cases: max(a0 = 1 * 4, a1 = 0)
        {1, at(c_leaf), back, 99}, // above them: returns at once
        {1, two + 2,
         "Unsupported Allegrex instruction 0x00000000 at " + orvix::format_hex32(two + 2) +
             ": invalid internal function entry",
         99},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "index " << r.index << " entry 0x" << r.entry);
        // Saved and put back after the row, so that one row's entry does not stay in the table for
        // the next.
        const std::uint32_t kept = rt_->memory.read32(jump_table_ + 4 * r.index);
        rt_->memory.write32(jump_table_ + 4 * r.index, r.entry);
        fresh();
        ctx().gpr[reg::a0] = r.index;
        // A value that no jump table case produces; it stays in v0 when the target is c_leaf or no
        // valid entry.
        ctx().gpr[reg::v0] = 99;
        EXPECT_EQ(run_case(c_table), r.stop);
        EXPECT_EQ(ctx().gpr[reg::v0], r.v0);
        rt_->memory.write32(jump_table_ + 4 * r.index, kept);
        rt_->clear_stop();
    }
}

// Labels of unit 1, from the registry.
std::vector<std::uint32_t> unit_labels(const Runtime& rt, const std::string& name) {
    // All labels of a unit are registered under the unit's name, so the name selects them. They
    // are sorted so that front and back are the lowest and highest address.
    std::vector<std::uint32_t> out;
    for (const auto& [address, entry] : rt.functions) {
        if (entry.name == name) {
            out.push_back(address);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(TranslatorLowering, EntryByAddressAndByLabel) {
    const std::vector<std::uint32_t> labels = unit_labels(*rt_, "recomp_unit_0001");
    ASSERT_GE(labels.size(), 3u);
    const std::uint32_t first = labels.front();
    const std::uint32_t last = labels.back();
    orvix::HotState hot = orvix::make_hot_state(*rt_);
    // Calls the body directly, so it clears the stop itself. Without the run loop, the next
    // address is simply left in ctx.pc and nothing is called there.
    auto enter = [&](std::uint32_t pc, std::uint16_t label) {
        rt_->clear_stop();
        fresh();
        ctx().pc = pc;
        orvix::generated::unit_body_0001(*rt_, ctx(), label, &hot);
    };
    // The instruction word in this message is 0 for an invalid entry, whatever memory holds at
    // that address.
    auto invalid = [](std::uint32_t pc) {
        return "Unsupported Allegrex instruction 0x00000000 at " + orvix::format_hex32(pc) +
               ": invalid internal function entry";
    };
    // Label 0 by address runs the first label: main returns through ra = 0, which is no label here.
    enter(first, 0);
    EXPECT_FALSE(rt_->stopped());
    EXPECT_EQ(ctx().pc, 0u);
    // Below the first label, above the last, off a word boundary, and an aligned address between
    // labels; the assertion in the loop makes sure that none of them is a label.
    for (const std::uint32_t pc : {first - 4, last + 4, first + 2, first + 4}) {
        SCOPED_TRACE(testing::Message() << std::hex << pc);
        ASSERT_TRUE(std::find(labels.begin(), labels.end(), pc) == labels.end());
        enter(pc, 0);
        EXPECT_EQ(rt_->stop_reason(), invalid(pc));
        EXPECT_EQ(ctx().pc, pc);
    }
    // A label number above N is invalid even when ctx.pc names a label; the message names that stale pc.
    enter(first, static_cast<std::uint16_t>(labels.size() + 1));
    EXPECT_EQ(rt_->stop_reason(), invalid(first));
    // By label number: the last label, not reading ctx.pc.
    enter(0x12345678, static_cast<std::uint16_t>(labels.size()));
    EXPECT_FALSE(rt_->stopped());
}

TEST_F(TranslatorLowering, RegisterJumpLeavesOnTheTwoThousandFortyEighthPass) {
    // The body is entered directly because the run loop would enter it again and hide where one
    // call ends.
    orvix::HotState hot = orvix::make_hot_state(*rt_);
    fresh();
    ctx().pc = at(c_loop);
    orvix::generated::unit_body_0001(*rt_, ctx(), 0, &hot);
    EXPECT_FALSE(rt_->stopped());
    // Leaving is no stop: pc holds the loop's own address, so execution can resume there.
    EXPECT_EQ(ctx().pc, at(c_loop));
    EXPECT_EQ(ctx().gpr[reg::a0], 2048u); // the entry pass and 2047 jumps resolved inside the body
}

TEST_F(TranslatorLowering, RegistrationCounts) {
    std::uint64_t labels = 0;
    for (const auto& [address, entry] : rt_->functions) {
        // rfind with position 0 matches at the start of the name only, which makes it a prefix
        // test.
        labels += entry.name.rfind("recomp_unit_", 0) == 0 ? 1 : 0;
    }
    // The import stub is no label: it adds an entry of its own (the pseudo-return at 0 is the test's).
    EXPECT_EQ(rt_->function_count(), labels + 1 + 1);
    std::uint32_t stub = 0;
    for (const auto& [address, entry] : rt_->functions) {
        if (entry.name == "IoFileMgrForUser::0x810C4BC3") {
            stub = address;
        }
    }
    ASSERT_NE(stub, 0u);
    // A unit covers 0x4000 bytes from 0x08804000 on, so a stub at 0x08809000 would lie in unit 1.
    const std::uint32_t stub_unit = (stub - 0x08804000) / 0x4000;
    for (std::uint32_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        // The unit that holds the import stub is marked disabled and has no direct entry, but its
        // body is still registered; the other four have both.
        EXPECT_EQ(rt_->unit_disabled[k], k == stub_unit ? 1 : 0);
        EXPECT_EQ(rt_->unit_entries[k] == nullptr, k == stub_unit);
        EXPECT_NE(rt_->unit_bodies[k], nullptr);
    }
    // The fixture fills units 0 to 4, so the slot after them must be empty.
    EXPECT_EQ(rt_->unit_entries[5], nullptr);
    // Not the game: its registration table records no hook sites.
    EXPECT_FALSE(orvix::game_sites_found());
}

} // namespace
