/*
 * Holds the table of the PSP's scalar instructions: for each row the bits that identify it, the
 * form of its operands and the C++ text, fault or transfer that it is translated to. Decoding
 * takes the first row that fits, so a row with a narrower pattern has to stand before a wider one
 * that also accepts its words. OpcodeIndex groups the rows by primary opcode, keeps their order
 * and checks that the last row of each group accepts whatever is left. scalar_instruction goes
 * from a word to its row, scalar_find_instruction from a name to a row, and scalar_encode from a
 * row and operand fields back to a word.
 */
#include "translation/translator/scalar_instructions.h"

#include <array>
#include <string>
#include <vector>

#include "base/error.h"

namespace orvix {

namespace {

using F = ScalarForm;
using L = ScalarLowering;
using T = ScalarTransfer;

// A mask names the bits that a row fixes, and a word belongs to the row when those bits equal
// match. A match bit outside the mask would keep the row from ever fitting, so a new row needs a
// mask that covers its whole match.
constexpr std::uint32_t opcode = 0xFC000000;   // bits 31..26
constexpr std::uint32_t function = 0xFC00003F; // and the function field 5..0
constexpr std::uint32_t with_sa = 0xFC0007FF;  // and the shift field 10..6
constexpr std::uint32_t with_rs = 0xFFE00000;  // opcode and rs
constexpr std::uint32_t regimm = 0xFC1F0000;   // opcode and rt
// Leaves the three FPU register fields free, bits 6 to 20.
constexpr std::uint32_t fmt_fn = 0xFFE0003F;   // COP1: opcode, format and function

constexpr const char* special_fault = "special? not lowered yet";
constexpr const char* unknown_fault = "unknown not lowered yet";
constexpr const char* cop1_fault = "cop1? not lowered yet";

// The text may hold several lines parted by newlines, each of which is kept or dropped by itself.
// A null text gives no statements, as for nop and cache.
constexpr ScalarInstruction op(const char* name, std::uint32_t match, std::uint32_t mask, F form, const char* text) {
    return {name, match, mask, form, L::Statement, text};
}
// Has the Raw form, so the encoder takes the operand bits as one value and does not split them
// into fields.
constexpr ScalarInstruction fault(const char* name, std::uint32_t match, std::uint32_t mask, const char* text) {
    return {name, match, mask, F::Raw, L::Fault, text};
}
// The text is a full statement that reads the local v, into which the load puts the guest value.
// Sign extension belongs in this text: lb wraps v in abi::seb, while lbu assigns it as it is.
constexpr ScalarInstruction load(const char* name, std::uint32_t match, std::uint8_t width, const char* use) {
    return {name, match, opcode, F::Memory, L::Load, use, width};
}
// The text is an expression without a semicolon, because it becomes the value argument of the
// store.
constexpr ScalarInstruction store(const char* name, std::uint32_t match, std::uint8_t width, const char* value) {
    return {name, match, opcode, F::Memory, L::Store, value, width};
}
// The 0 fills the width, which a branch does not use. With likely set, the instruction in the
// delay slot runs only when the branch is taken; with link set, the return address is written.
constexpr ScalarInstruction branch(const char* name, std::uint32_t match, std::uint32_t mask, F form,
                                   const char* condition, bool likely = false, bool link = false) {
    return {name, match, mask, form, L::Transfer, condition, 0, T::Branch, likely, link};
}
// Has no condition text, since a jump is always taken. The kind tells whether the target comes
// from the word or from a register, and whether it is a call.
constexpr ScalarInstruction jump(const char* name, std::uint32_t match, std::uint32_t mask, F form, T kind, bool link) {
    return {name, match, mask, form, L::Transfer, nullptr, 0, kind, false, link};
}
// Claims a whole primary opcode for the VFPU lowering: 0x12 becomes the match 0x48000000, with the
// lower 26 bits left free.
constexpr ScalarInstruction vfpu(std::uint32_t primary) {
    return {"vfpu", primary << 26, opcode, F::Vfpu, L::Vfpu, nullptr};
}
// 0x46000000 is COP1 with the single-precision format, so mul.s with function 2 gets the match
// 0x46000002.
constexpr ScalarInstruction fpu(const char* name, std::uint32_t fn, F form, const char* text) {
    return op(name, 0x46000000 | fn, fmt_fn, form, text);
}
// The condition goes into the low four bits of the function field, so 12 gives 0x4600003C. The
// text passes just three of them as {cond}, so conditions 8 to 15 make the same call as 0 to 7.
constexpr ScalarInstruction compare(const char* name, std::uint32_t condition) {
    return fpu(name, 0x30 | condition, F::FpuCompare, "{=fcr31} = abi::compare_s({fcr31}, {fs}, {ft}, {cond}u);");
}

// The registers are unsigned in the generated C++, so the tests against zero need the cast:
// 0xFFFFFFFF has to count as -1.
constexpr const char* lt_zero = "static_cast<i32>({rs}) < 0";
constexpr const char* ge_zero = "static_cast<i32>({rs}) >= 0";
constexpr const char* le_zero = "static_cast<i32>({rs}) <= 0";
constexpr const char* gt_zero = "static_cast<i32>({rs}) > 0";
constexpr const char* equal = "{rs} == {rt}";
constexpr const char* not_equal = "{rs} != {rt}";
// Bit 23 of fcr31 is the condition flag, which the compare instructions set and the bc1 branches
// test.
constexpr const char* fpu_true = "({fcr31} & 0x00800000u) != 0";
constexpr const char* fpu_false = "({fcr31} & 0x00800000u) == 0";

// clang-format off
const ScalarInstruction table[] = {
    // SPECIAL
    op("nop",     0x00000000, 0xFFFFFFFF, F::None, nullptr),
    op("sll",     0x00000000, with_sa, F::Shift, "{=rd} = {rt};"),
    op("sll",     0x00000000, function, F::Shift, "{=rd} = {rt} << {sa};"),
    op("rotr",    0x00200002, 0xFFE0003F, F::Shift, "{=rd} = std::rotr({rt}, {sa});"),
    op("srl",     0x00000002, function, F::Shift, "{=rd} = {rt} >> {sa};"),
    op("sra",     0x00000003, function, F::Shift, "{=rd} = abi::sra({rt}, {sa});"),
    op("sllv",    0x00000004, function, F::ShiftVariable, "{=rd} = {rt} << ({rs} & 31u);"),
    op("rotrv",   0x00000046, with_sa, F::ShiftVariable, "{=rd} = std::rotr({rt}, static_cast<int>({rs} & 31u));"),
    op("srlv",    0x00000006, function, F::ShiftVariable, "{=rd} = {rt} >> ({rs} & 31u);"),
    op("srav",    0x00000007, function, F::ShiftVariable, "{=rd} = abi::sra({rt}, {rs});"),
    jump("jr",    0x00000008, function, F::FromRegister, T::JumpRegister, false),
    jump("jalr",  0x00000009, function, F::JumpRegister, T::CallRegister, true),
    op("movz",    0x0000000A, function, F::Register3, "if ({rt} == 0u) { {=rd} = {rs}; }"),
    op("movn",    0x0000000B, function, F::Register3, "if ({rt} != 0u) { {=rd} = {rs}; }"),
    fault("syscall", 0x0000000C, function, "syscall not lowered yet"),
    fault("break", 0x0000000D, function, special_fault),
    op("sync",    0x0000000F, function, F::None, "abi::barrier();"),
    op("mfhi",    0x00000010, function, F::ToRegister, "{=rd} = {hi};"),
    op("mthi",    0x00000011, function, F::FromRegister, "{=hi} = {rs};"),
    op("mflo",    0x00000012, function, F::ToRegister, "{=rd} = {lo};"),
    op("mtlo",    0x00000013, function, F::FromRegister, "{=lo} = {rs};"),
    op("clz",     0x00000016, function, F::Unary, "{=rd} = abi::clz({rs});"),
    op("clo",     0x00000017, function, F::Unary, "{=rd} = abi::clo({rs});"),
    op("mult",    0x00000018, function, F::Pair, "abi::mult({rs}, {rt}, {=hi}, {=lo});"),
    op("multu",   0x00000019, function, F::Pair, "abi::multu({rs}, {rt}, {=hi}, {=lo});"),
    op("div",     0x0000001A, function, F::Pair, "abi::div({rs}, {rt}, {=hi}, {=lo});"),
    op("divu",    0x0000001B, function, F::Pair, "abi::divu({rs}, {rt}, {=hi}, {=lo});"),
    fault("madd", 0x0000001C, function, special_fault),
    fault("maddu", 0x0000001D, function, special_fault),
    op("add",     0x00000020, function, F::Register3,
       "if (abi::add_overflows({xs}, {xt})) { ORVIX_SPILL arithmetic_overflow(rt, {pc}, {word}); return false; }\n"
       "{=rd} = {xs} + {xt};"),
    op("addu",    0x00000021, function, F::Register3, "{=rd} = {rs} + {rt};"),
    op("sub",     0x00000022, function, F::Register3,
       "if (abi::sub_overflows({xs}, {xt})) { ORVIX_SPILL arithmetic_overflow(rt, {pc}, {word}); return false; }\n"
       "{=rd} = {xs} - {xt};"),
    op("subu",    0x00000023, function, F::Register3, "{=rd} = {rs} - {rt};"),
    op("and",     0x00000024, function, F::Register3, "{=rd} = {rs} & {rt};"),
    op("or",      0x00000025, function, F::Register3, "{=rd} = {rs} | {rt};"),
    op("xor",     0x00000026, function, F::Register3, "{=rd} = {rs} ^ {rt};"),
    op("nor",     0x00000027, function, F::Register3, "{=rd} = ~({rs} | {rt});"),
    op("slt",     0x0000002A, function, F::Register3, "{=rd} = abi::slt({rs}, {rt});"),
    op("sltu",    0x0000002B, function, F::Register3, "{=rd} = ({rs} < {rt} ? 1u : 0u);"),
    op("max",     0x0000002C, function, F::Register3, "{=rd} = abi::smax({rs}, {rt});"),
    op("min",     0x0000002D, function, F::Register3, "{=rd} = abi::smin({rs}, {rt});"),
    fault("msub", 0x0000002E, function, special_fault),
    fault("msubu", 0x0000002F, function, special_fault),
    fault("tge",  0x00000030, function, special_fault),
    fault("tgeu", 0x00000031, function, special_fault),
    fault("tlt",  0x00000032, function, special_fault),
    fault("tltu", 0x00000033, function, special_fault),
    fault("teq",  0x00000034, function, special_fault),
    fault("tne",  0x00000036, function, special_fault),
    fault("special?", 0x00000000, opcode, special_fault),
    // REGIMM
    branch("bltz",    0x04000000, regimm, F::Branch1, lt_zero),
    branch("bgez",    0x04010000, regimm, F::Branch1, ge_zero),
    branch("bltzl",   0x04020000, regimm, F::Branch1, lt_zero, true),
    branch("bgezl",   0x04030000, regimm, F::Branch1, ge_zero, true),
    branch("bltzal",  0x04100000, regimm, F::Branch1, lt_zero, false, true),
    branch("bgezal",  0x04110000, regimm, F::Branch1, ge_zero, false, true),
    branch("bltzall", 0x04120000, regimm, F::Branch1, lt_zero, true, true),
    branch("bgezall", 0x04130000, regimm, F::Branch1, ge_zero, true, true),
    fault("regimm?",  0x04000000, opcode, "regimm? not lowered yet"),
    // jumps, branches and immediates
    jump("j",         0x08000000, opcode, F::Jump, T::Jump, false),
    jump("jal",       0x0C000000, opcode, F::Jump, T::Call, true),
    branch("beq",     0x10000000, opcode, F::Branch2, equal),
    branch("bne",     0x14000000, opcode, F::Branch2, not_equal),
    branch("blez",    0x18000000, opcode, F::Branch1, le_zero),
    branch("bgtz",    0x1C000000, opcode, F::Branch1, gt_zero),
    fault("addi",     0x20000000, opcode, unknown_fault),
    op("addiu",       0x24000000, opcode, F::Immediate, "{=rt} = {rs} + {simm};"),
    op("slti",        0x28000000, opcode, F::Immediate, "{=rt} = abi::slt({rs}, {simm});"),
    op("sltiu",       0x2C000000, opcode, F::Immediate, "{=rt} = ({rs} < {simm} ? 1u : 0u);"),
    op("andi",        0x30000000, opcode, F::Immediate, "{=rt} = {rs} & {uimm};"),
    op("ori",         0x34000000, opcode, F::Immediate, "{=rt} = {rs} | {uimm};"),
    op("xori",        0x38000000, opcode, F::Immediate, "{=rt} = {rs} ^ {uimm};"),
    op("lui",         0x3C000000, opcode, F::Upper, "{=rt} = {lui};"),
    fault("cop0",     0x40000000, opcode, unknown_fault),
    // COP1
    op("mfc1",        0x44000000, with_rs, F::Cop1Transfer, "{=rt} = abi::bits({fs});"),
    op("cfc1",        0x4440F800, 0xFFE0F800, F::Cop1Transfer, "{=rt} = {fcr31};"),
    fault("cfc1",     0x44400000, with_rs, "unsupported CFC1 control register"),
    op("mtc1",        0x44800000, with_rs, F::Cop1Transfer, "{=fs} = abi::flt({rt});"),
    op("ctc1",        0x44C0F800, 0xFFE0F800, F::Cop1Transfer, "{=fcr31} = abi::ctc1_value({rt});"),
    op("ctc1",        0x44C00000, with_rs, F::Cop1Transfer, nullptr), // other control registers: no effect
    branch("bc1f",    0x45000000, 0xFFE30000, F::BranchFpu, fpu_false),
    branch("bc1t",    0x45010000, 0xFFE30000, F::BranchFpu, fpu_true),
    branch("bc1fl",   0x45020000, 0xFFE30000, F::BranchFpu, fpu_false, true),
    branch("bc1tl",   0x45030000, 0xFFE30000, F::BranchFpu, fpu_true, true),
    fpu("add.s",      0x00, F::Fpu3, "{=fd} = {fs} + {ft};"),
    fpu("sub.s",      0x01, F::Fpu3, "{=fd} = {fs} - {ft};"),
    fpu("mul.s",      0x02, F::Fpu3, "{=fd} = abi::mul_s({fs}, {ft});"),
    fpu("div.s",      0x03, F::Fpu3, "{=fd} = {fs} / {ft};"),
    fpu("sqrt.s",     0x04, F::Fpu2, "{=fd} = abi::sqrt_s({fs});"),
    fpu("abs.s",      0x05, F::Fpu2, "{=fd} = abi::abs_s({fs});"),
    fpu("mov.s",      0x06, F::Fpu2, "{=fd} = {fs};"),
    fpu("neg.s",      0x07, F::Fpu2, "{=fd} = abi::neg_s({fs});"),
    fpu("round.w.s",  0x0C, F::Fpu2, "{=fd} = abi::round_w_s({fs});"),
    fpu("trunc.w.s",  0x0D, F::Fpu2, "{=fd} = abi::trunc_w_s({fs});"),
    fpu("ceil.w.s",   0x0E, F::Fpu2, "{=fd} = abi::ceil_w_s({fs});"),
    fpu("floor.w.s",  0x0F, F::Fpu2, "{=fd} = abi::floor_w_s({fs});"),
    fpu("cvt.w.s",    0x24, F::Fpu2, "{=fd} = abi::cvt_w_s({fs}, {fcr31});"),
    compare("c.f.s", 0),   compare("c.un.s", 1),   compare("c.eq.s", 2),   compare("c.ueq.s", 3),
    compare("c.olt.s", 4), compare("c.ult.s", 5),  compare("c.ole.s", 6),  compare("c.ule.s", 7),
    compare("c.sf.s", 8),  compare("c.ngle.s", 9), compare("c.seq.s", 10), compare("c.ngl.s", 11),
    compare("c.lt.s", 12), compare("c.nge.s", 13), compare("c.le.s", 14),  compare("c.ngt.s", 15),
    fault("cop1.s?",  0x46000000, with_rs, "cop1.s? not lowered yet"),
    op("cvt.s.w",     0x46800020, fmt_fn, F::Fpu2, "{=fd} = abi::cvt_s_w({fs});"),
    fault("cop1.w?",  0x46800000, with_rs, cop1_fault),
    fault("cop1?",    0x44000000, opcode, cop1_fault),
    vfpu(0x12),
    fault("unknown",  0x4C000000, opcode, unknown_fault),
    // branch-likely
    branch("beql",    0x50000000, opcode, F::Branch2, equal, true),
    branch("bnel",    0x54000000, opcode, F::Branch2, not_equal, true),
    branch("blezl",   0x58000000, opcode, F::Branch1, le_zero, true),
    branch("bgtzl",   0x5C000000, opcode, F::Branch1, gt_zero, true),
    vfpu(0x18),
    vfpu(0x19),
    fault("unknown",  0x68000000, opcode, unknown_fault),
    vfpu(0x1B),
    fault("special2", 0x70000000, opcode, unknown_fault),
    fault("unknown",  0x74000000, opcode, unknown_fault),
    fault("unknown",  0x78000000, opcode, unknown_fault),
    // SPECIAL3
    op("ext",         0x7C000000, function, F::BitField, "{=rt} = ({rs} >> {sa}) & {ext_mask};"),
    op("ins",         0x7C000004, function, F::BitField,
       "{=rt} = ({rt} & {ins_keep}) | (({rs} << {sa}) & {ins_mask});"),
    op("wsbh",        0x7C0000A0, with_sa, F::ByteShuffle, "{=rd} = abi::wsbh({rt});"),
    op("wsbw",        0x7C0000E0, with_sa, F::ByteShuffle, "{=rd} = abi::wsbw({rt});"),
    op("seb",         0x7C000420, with_sa, F::ByteShuffle, "{=rd} = abi::seb({rt});"),
    op("bitrev",      0x7C000520, with_sa, F::ByteShuffle, "{=rd} = abi::bitrev({rt});"),
    op("seh",         0x7C000620, with_sa, F::ByteShuffle, "{=rd} = abi::seh({rt});"),
    fault("special3?", 0x7C000000, opcode, "special3? not lowered yet"),
    // loads and stores
    load("lb",        0x80000000, 1, "{=rt} = abi::seb(v);"),
    load("lh",        0x84000000, 2, "{=rt} = abi::seh(v);"),
    {"lwl",           0x88000000, opcode, F::Memory, L::LoadPart, "load_left"},
    load("lw",        0x8C000000, 4, "{=rt} = v;"),
    load("lbu",       0x90000000, 1, "{=rt} = v;"),
    load("lhu",       0x94000000, 2, "{=rt} = v;"),
    {"lwr",           0x98000000, opcode, F::Memory, L::LoadPart, "load_right"},
    fault("unknown",  0x9C000000, opcode, unknown_fault),
    store("sb",       0xA0000000, 1, "{rt}"),
    store("sh",       0xA4000000, 2, "{rt}"),
    {"swl",           0xA8000000, opcode, F::Memory, L::StorePart, "store_left"},
    store("sw",       0xAC000000, 4, "{rt}"),
    fault("unknown",  0xB0000000, opcode, unknown_fault),
    fault("unknown",  0xB4000000, opcode, unknown_fault),
    {"swr",           0xB8000000, opcode, F::Memory, L::StorePart, "store_right"},
    op("cache",       0xBC000000, opcode, F::Memory, nullptr),
    fault("ll",       0xC0000000, opcode, unknown_fault),
    load("lwc1",      0xC4000000, 4, "{=ft} = abi::flt(v);"),
    vfpu(0x32),
    fault("unknown",  0xCC000000, opcode, unknown_fault),
    vfpu(0x34),
    vfpu(0x35),
    vfpu(0x36),
    vfpu(0x37),
    fault("sc",       0xE0000000, opcode, unknown_fault),
    store("swc1",     0xE4000000, 4, "abi::bits({ft})"),
    vfpu(0x3A),
    fault("unknown",  0xEC000000, opcode, unknown_fault),
    vfpu(0x3C),
    vfpu(0x3D),
    vfpu(0x3E),
    vfpu(0x3F),
};
// clang-format on

bool fits(const ScalarInstruction& insn, std::uint32_t word) { return (word & insn.mask) == insn.match; }

// The rows that can hold a word of each primary opcode, in table order: decoding scans only those.
struct OpcodeIndex {
    // The pointers stay valid because the table is a constant array that lives as long as the
    // program.
    std::array<std::vector<const ScalarInstruction*>, 64> rows;
    OpcodeIndex() {
        for (std::uint32_t primary = 0; primary < 64; ++primary) {
            for (const ScalarInstruction& insn : table) {
                // The result is nonzero when an opcode bit that the row fixes differs. addu, with
                // opcode 0, is kept for primary 0 and skipped for primary 8, where bit 29 differs.
                if (((primary << 26) ^ insn.match) & insn.mask & opcode) {
                    continue;
                }
                rows[primary].push_back(&insn);
            }
            // Testing for an empty list first makes back() valid. A last row that fixes a bit
            // below the opcode could let a word through unmatched, so a new row has to go before
            // the catch-all of its opcode; after it, a narrower row makes this throw.
            if (rows[primary].empty() || rows[primary].back()->mask & ~opcode) {
                throw Error("scalar instruction table: no row catches every word of opcode " + std::to_string(primary));
            }
        }
    }
};

const OpcodeIndex& opcode_index() {
    // Built on the first call, once even with several threads. If the constructor throws, the
    // Error reaches that caller and the next call tries again.
    static const OpcodeIndex index;
    return index;
}

// Being noreturn, it can end a switch case or a check without a break or return after it.
[[noreturn]] void encode_error(const ScalarInstruction& insn, const std::string& what) {
    throw Error(std::string("scalar encoder: ") + insn.name + ": " + what);
}

// Checks the range before the value is shifted: 32 shifted to the rt field would set bit 21, which
// belongs to rs. Returning the value lets the call stand inside the shift.
std::uint32_t field5(const ScalarInstruction& insn, const char* name, std::uint32_t value) {
    if (value > 31) {
        encode_error(insn, std::string(name) + " " + std::to_string(value) + " is above 31");
    }
    return value;
}

} // namespace

std::span<const ScalarInstruction> scalar_instructions() { return table; }

const ScalarInstruction& scalar_instruction(std::uint32_t word) {
    // Order decides between rows that overlap. 0x00031080, a sll by 2, fails nop and the sll row
    // with shift 0, then fits the general sll row. A rotr word also fits srl and decodes as rotr
    // just because that row comes earlier.
    for (const ScalarInstruction* insn : opcode_index().rows[word >> 26]) {
        if (fits(*insn, word)) {
            return *insn;
        }
    }
    return *opcode_index().rows[word >> 26].back(); // not reached: the last row of each opcode takes every word
}

const ScalarInstruction* scalar_find_instruction(std::string_view name) {
    // Several names occur more than once, such as sll, cfc1 and ctc1, and the first row in table
    // order is returned. For sll that is the row which fixes the shift at 0. An unknown name gives
    // null.
    for (const ScalarInstruction& insn : table) {
        if (name == insn.name) {
            return &insn;
        }
    }
    return nullptr;
}

// Starts from the fixed bits of the row and adds the operands that its form allows. The fields are
// positions in the word, not roles, so the caller puts ft in rt, fs in rd and fd in sa. A value in
// a field that the form lacks is an Error, not silently dropped.
std::uint32_t scalar_encode(const ScalarInstruction& insn, const ScalarFields& f) {
    enum : unsigned { RS = 1, RT = 2, RD = 4, SA = 8, IMM = 16, TARGET = 32 };
    unsigned used = 0;
    switch (insn.form) {
    case F::None: break;
    case F::Raw:
        // The bits under the mask must be zero even where they would agree with match. For
        // syscall, raw 0x100 gives 0x0000010C, while a raw value that touches the function field
        // throws.
        if (f.raw & insn.mask) {
            encode_error(insn, "operand bits overlap the instruction's own bits");
        }
        return insn.match | f.raw;
    case F::Register3:
    case F::ShiftVariable: used = RS | RT | RD; break;
    case F::Shift:
    // One case serves both, because ft, fs and fd lie where a shift has rt, rd and sa.
    case F::Fpu3: used = RT | RD | SA; break;
    case F::Unary:
    case F::JumpRegister: used = RS | RD; break;
    case F::ToRegister: used = RD; break;
    case F::FromRegister: used = RS; break;
    case F::Pair: used = RS | RT; break;
    case F::ByteShuffle:
    case F::Cop1Transfer:
    // Bits 6 to 10 are not offered as an operand, so an encoded compare leaves them at zero.
    case F::FpuCompare: used = RT | RD; break;
    case F::Immediate:
    case F::Memory:
    case F::Branch2: used = RS | RT | IMM; break;
    case F::Upper: used = RT | IMM; break;
    // Takes the fields as they are encoded, not as sizes: an ext of 8 bits from bit 4 needs rd 7
    // and sa 4, while for ins rd is the msb.
    case F::BitField: used = RS | RT | RD | SA; break;
    case F::Branch1: used = RS | IMM; break;
    // The bits that tell true from false and likely from plain are part of match, which leaves the
    // offset as the one operand.
    case F::BranchFpu: used = IMM; break;
    case F::Jump: used = TARGET; break;
    case F::Fpu2: used = RD | SA; break;
    case F::Vfpu: encode_error(insn, "VFPU words are encoded by the VFPU table");
    }
    std::uint32_t word = insn.match;
    // A field the row fixes (rotr's rs, cfc1's rd) takes only the row's own value.
    const auto place = [&](const char* name, std::uint32_t field, std::uint32_t region) {
        // In the rd region the cfc1 row holds 0xF800. An rd of 31 shows no difference and passes;
        // an rd of 0 differs in five bits and throws.
        if ((field ^ insn.match) & insn.mask & region) {
            encode_error(insn, std::string(name) + " is fixed by the instruction");
        }
        word |= field;
    };
    const auto put = [&](unsigned bit, const char* name, std::uint32_t value, unsigned shift) {
        if (!(used & bit)) {
            // Refusing a stray operand shows the caller's mistake, such as an rd given to addiu,
            // which would otherwise vanish from the word.
            if (value != 0) {
                encode_error(insn, std::string("has no ") + name + " operand");
            }
            return;
        }
        // The region limits the comparison to the five bits of this field, so fixed bits elsewhere
        // in the row do not count as a conflict.
        place(name, field5(insn, name, value) << shift, 31u << shift);
    };
    put(RS, "rs", f.rs, 21);
    put(RT, "rt", f.rt, 16);
    put(RD, "rd", f.rd, 11);
    put(SA, "shift field", f.sa, 6);
    if (used & IMM) {
        // The range covers signed and unsigned immediates alike: -1 and 65535 both end up as
        // 0xFFFF. A branch offset is stored as given, so the caller has to count it in
        // instructions, not bytes.
        if (f.imm < -32768 || f.imm > 65535) {
            encode_error(insn, "immediate " + std::to_string(f.imm) + " does not fit 16 bits");
        }
        place("immediate", static_cast<std::uint32_t>(f.imm) & 0xFFFF, 0xFFFF);
    } else if (f.imm != 0) {
        encode_error(insn, "has no immediate");
    }
    if (used & TARGET) {
        // The target is the 26-bit field itself, a word address and not a byte address. It can be
        // added without place, because j and jal fix nothing below the opcode.
        if (f.target > 0x03FFFFFF) {
            encode_error(insn, "jump target " + std::to_string(f.target) + " does not fit 26 bits");
        }
        word |= f.target;
    } else if (f.target != 0) {
        encode_error(insn, "has no jump target");
    }
    return word;
}

} // namespace orvix
