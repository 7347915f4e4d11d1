#pragma once

#include <cstdint>

#include "translation/translator/classify.h"

namespace orvix {

// Every instruction the translation tells apart. Faults carry their text in Decoded::fault_text.
// clang-format off
enum class Op : std::uint8_t {
    Fault,
    // SPECIAL
    Sll, Srl, Rotr, Sra, Sllv, Srlv, Rotrv, Srav, Jr, Jalr, Movz, Movn, Sync, Mfhi, Mthi, Mflo, Mtlo, Clz, Clo,
    Mult, Multu, Div, Divu, Add, Addu, Sub, Subu, And, Or, Xor, Nor, Slt, Sltu, Max, Min,
    // REGIMM
    Bltz, Bgez, Bltzl, Bgezl, Bltzal, Bgezal, Bltzall, Bgezall,
    // jumps and branches
    J, Jal, Beq, Bne, Blez, Bgtz, Beql, Bnel, Blezl, Bgtzl,
    // immediates
    Addiu, Slti, Sltiu, Andi, Ori, Xori, Lui,
    // SPECIAL3
    Ext, Ins, Wsbh, Wsbw, Seb, Seh, Bitrev,
    // loads and stores
    Lb, Lh, Lwl, Lw, Lbu, Lhu, Lwr, Sb, Sh, Swl, Sw, Swr, Cache, Lwc1, Swc1,
    // COP1
    Mfc1, Cfc1, Mtc1, Ctc1, Bc1f, Bc1t, Bc1fl, Bc1tl,
    AddS, SubS, MulS, DivS, SqrtS, AbsS, MovS, NegS, RoundWS, TruncWS, CeilWS, FloorWS, CvtWS, CvtSW, CmpS,
    // VFPU: every lowered instruction (the VFPU lowering decodes the word again), and the branches on CC
    Vfpu, Bvf, Bvt, Bvfl, Bvtl,
};
// clang-format on

// The fields of one instruction word, with its classification.
struct Decoded {
    Op op = Op::Fault;
    InstructionClass cls = InstructionClass::Fault;
    const char* mnemonic = "";
    const char* fault_text = nullptr;
    std::uint32_t word = 0;
    std::uint8_t rs = 0, rt = 0, rd = 0, sa = 0, funct = 0;
    std::int32_t simm = 0;  // sign-extended immediate
    std::uint32_t uimm = 0; // zero-extended immediate

    std::uint8_t fs() const { return rd; }
    std::uint8_t ft() const { return rt; }
    std::uint8_t fd() const { return sa; }
    // Branch target of a PC-relative branch at address pc.
    std::uint32_t branch_target(std::uint32_t pc) const { return pc + 4 + (static_cast<std::uint32_t>(simm) << 2); }
    // Target of j / jal at address pc.
    std::uint32_t jump_target(std::uint32_t pc) const { return ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2); }
};

Decoded decode_instruction(std::uint32_t word);

// Control transfers, as the translation forms them.
inline bool is_control_flow(const Decoded& d) { return d.cls == InstructionClass::ControlFlow; }
bool is_conditional_branch(Op op); // every branch with a condition (ordinary, likely and linking forms)
bool is_likely_branch(Op op);
bool is_linking(Op op); // writes a return address: jal, jalr, bltzal, bgezal and their likely forms

} // namespace orvix
