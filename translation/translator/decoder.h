#pragma once

#include <cstdint>

#include "translation/translator/classify.h"
#include "translation/translator/scalar_instructions.h"

namespace orvix {

// One instruction word with its fields, its row of the scalar table and how the translation treats it. VFPU words
// carry the row of their primary opcode; their class, mnemonic, fault text and branch form come from the VFPU table.
struct Decoded {
    const ScalarInstruction* instruction = nullptr;
    InstructionClass cls = InstructionClass::Fault;
    const char* mnemonic = "";
    const char* fault_text = nullptr;
    ScalarTransfer transfer = ScalarTransfer::None;
    bool likely = false; // a branch-likely
    bool link = false;   // writes a return address
    std::uint32_t word = 0;
    std::uint8_t rs = 0, rt = 0, rd = 0, sa = 0, funct = 0;
    std::int32_t simm = 0;  // sign-extended immediate
    std::uint32_t uimm = 0; // zero-extended immediate

    std::uint8_t fs() const { return rd; }
    std::uint8_t ft() const { return rt; }
    std::uint8_t fd() const { return sa; }
    bool is(const ScalarInstruction* row) const { return instruction == row; }
    bool is_vfpu() const { return instruction->lowering == ScalarLowering::Vfpu; }
    // Branch target of a PC-relative branch at address pc.
    std::uint32_t branch_target(std::uint32_t pc) const { return pc + 4 + (static_cast<std::uint32_t>(simm) << 2); }
    // Target of j / jal at address pc.
    std::uint32_t jump_target(std::uint32_t pc) const { return ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2); }
};

Decoded decode_instruction(std::uint32_t word);

inline bool is_control_flow(const Decoded& d) { return d.cls == InstructionClass::ControlFlow; }

// The general register an instruction writes, as its lowering says; -1 for none. VFPU words count as writing every
// register (-2): the analyses that ask treat them as unknown.
int written_gpr(const Decoded& d);

} // namespace orvix
