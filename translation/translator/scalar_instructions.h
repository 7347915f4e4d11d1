#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvix {

// The scalar Allegrex instruction table: every instruction word outside the VFPU, with its operand fields, how the
// translation handles it and, for the instructions it lowers, the C++ it becomes. The decoder, the classification
// (and with it psp-pack's instruction audit), the unit emitter and the test encoder all read it; VFPU words are
// handed on to the VFPU table (vfpu_encoding.h).
//
// Lowering texts are C++ of a unit body with placeholders in braces:
//   {rs} {rt} {rd}        the value of a general register ("0u" for r0)
//   {xs} {xt}             the same, with r0 read from the context (the trapping add and sub)
//   {=rt} {=rd}           a general register written; a line that writes r0 is left out
//   {fs} {ft} {=fs} {=fd} ...  FPU registers (fs is the rd field, ft the rt field, fd the shift field)
//   {hi} {lo} {fcr31}     hi, lo and the FPU control word, read; {=hi} {=lo} {=fcr31} written
//   {sa} {cond}           the shift field and the compare condition (function bits 2..0), in decimal
//   {simm} {uimm} {lui}   the immediate sign-extended, zero-extended, and shifted into the upper half, as literals
//   {ext_mask}            ext: the mask of the field's size
//   {ins_mask} {ins_keep} ins: the field's mask in place and its complement; a line that uses them is left out when
//                         the field's msb lies below its lsb
//   {pc} {word}           the instruction's address and word
// A text holds one line of C++ per '\n'-separated part.

// Operand fields. FPU registers sit in the fields of the same bits: ft in rt, fs in rd, fd in the shift field.
enum class ScalarForm : std::uint8_t {
    None,          // no operand
    Raw,           // operand bits the translation does not read (faults)
    Register3,     // rd, rs, rt
    Shift,         // rd, rt, shift amount
    ShiftVariable, // rd, rt, rs
    Unary,         // rd, rs
    ToRegister,    // rd (mfhi, mflo)
    FromRegister,  // rs (mthi, mtlo, jr)
    Pair,          // rs, rt (multiply and divide)
    ByteShuffle,   // rd, rt
    Immediate,     // rt, rs, 16-bit immediate
    Upper,         // rt, 16-bit immediate (lui)
    Memory,        // rt (or ft, or the cache operation), offset(rs)
    BitField,      // rt, rs, lsb in the shift field, msb in rd (ext: size - 1; ins: pos + size - 1)
    Branch2,       // rs, rt, word offset
    Branch1,       // rs, word offset
    BranchFpu,     // word offset (the condition code in bits 20..18 is ignored)
    Jump,          // 26-bit word target
    JumpRegister,  // rd, rs (jalr)
    Cop1Transfer,  // rt, fs (or the control register in rd)
    Fpu3,          // fd, fs, ft
    Fpu2,          // fd, fs
    FpuCompare,    // fs, ft
    Vfpu,          // decoded by the VFPU table
};

enum class ScalarLowering : std::uint8_t {
    Fault,     // not lowered: the translation raises the fault with the text
    Transfer,  // control flow; the text is the branch condition (none for jumps)
    Vfpu,      // a VFPU word: decoded, classified and lowered through the VFPU table
    Statement, // the text (empty: no code at all)
    Load,      // a guest load of `width` bytes; the text uses the loaded value v ("(void)v;" when it writes r0)
    Store,     // a guest store of `width` bytes; the text is the value stored
    LoadPart,  // lwl, lwr: the text names the runtime routine; the load happens also into r0
    StorePart, // swl, swr: the text names the runtime routine
};

enum class ScalarTransfer : std::uint8_t {
    None,
    Branch,       // conditional, PC-relative (also b, beq with r0)
    Jump,         // j
    Call,         // jal
    JumpRegister, // jr
    CallRegister, // jalr
};

struct ScalarInstruction {
    const char* name;    // mnemonic
    std::uint32_t match; // the word with every operand field zero
    std::uint32_t mask;  // the bits that identify the instruction
    ScalarForm form;
    ScalarLowering lowering;
    const char* text;       // see ScalarLowering; null for a jump, a VFPU word and a Statement without code
    std::uint8_t width = 0; // Load, Store: bytes
    ScalarTransfer transfer = ScalarTransfer::None;
    bool likely = false; // branch-likely: the delay slot runs only when taken
    bool link = false;   // writes a return address (jal, jalr, the and-link branches)

    // The translation turns the instruction into code of its own (statements, a memory access or a control
    // transfer): neither a fault nor a word of the VFPU table.
    bool lowered() const { return lowering != ScalarLowering::Fault && lowering != ScalarLowering::Vfpu; }
};

// The whole table. The first row whose mask and match fit a word is its instruction.
std::span<const ScalarInstruction> scalar_instructions();

// The row of a word; never null (the last rows catch every word).
const ScalarInstruction& scalar_instruction(std::uint32_t word);

// Finds a row by its mnemonic (the first of that name); null when unknown.
const ScalarInstruction* scalar_find_instruction(std::string_view name);

// Operand values for the encoder, in the word's own fields (FPU registers as the form says).
struct ScalarFields {
    std::uint32_t rs = 0, rt = 0, rd = 0, sa = 0;
    std::int32_t imm = 0;     // 16-bit immediate or word offset: -32768..65535
    std::uint32_t target = 0; // Jump: the word index (bits 27..2 of the address)
    std::uint32_t raw = 0;    // Raw: the operand bits, taken where the mask leaves them free
};

// The word of one instruction with its operands; throws Error when a field does not fit the form.
std::uint32_t scalar_encode(const ScalarInstruction& instruction, const ScalarFields& fields);

} // namespace orvix
