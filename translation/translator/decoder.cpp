/*
 * Splits an instruction word into its fields and settles how it is translated, first by its scalar
 * table row and, for VFPU words, by a second lookup in vfpu_classify. written_gpr then works on
 * the decoded result, taking the destination from the lowering kind or from the markers in the
 * lowering text.
 */
#include "translation/translator/decoder.h"

#include <cstring>

#include "translation/translator/vfpu_classify.h"

namespace orvix {

Decoded decode_instruction(std::uint32_t word) {
    Decoded d;
    d.word = word;
    d.rs = static_cast<std::uint8_t>((word >> 21) & 31);
    d.rt = static_cast<std::uint8_t>((word >> 16) & 31);
    d.rd = static_cast<std::uint8_t>((word >> 11) & 31);
    d.sa = static_cast<std::uint8_t>((word >> 6) & 31);
    d.funct = static_cast<std::uint8_t>(word & 63);
    d.uimm = word & 0xFFFFu;
    // The cast to 16 bits makes the sign extend: 0xFFFF becomes -1 here but stays 65535 in uimm.
    d.simm = static_cast<std::int16_t>(word & 0xFFFFu);
    const ScalarInstruction& insn = scalar_instruction(word);
    d.instruction = &insn;
    d.mnemonic = insn.name;
    switch (insn.lowering) {
    case ScalarLowering::Fault:
        d.cls = InstructionClass::Fault;
        d.fault_text = insn.text;
        break;
    case ScalarLowering::Transfer:
        d.cls = InstructionClass::ControlFlow;
        d.transfer = insn.transfer;
        d.likely = insn.likely;
        d.link = insn.link;
        break;
    case ScalarLowering::Vfpu: {
        // The scalar row only identifies the word as VFPU, so its mnemonic set above is replaced
        // here.
        const VfpuClassification c = vfpu_classify(word);
        d.cls = c.cls;
        d.mnemonic = c.mnemonic;
        d.fault_text = c.fault_text;
        if (c.cls == InstructionClass::ControlFlow) {
            d.transfer = ScalarTransfer::Branch;
            // Bit 1 of branch_form marks the likely forms: 2 and 3 are likely, 0 and 1 are not.
            d.likely = (c.branch_form & 2) != 0;
        }
        break;
    }
    default: d.cls = InstructionClass::Lowered; break;
    }
    return d;
}

int written_gpr(const Decoded& d) {
    // Tested before the VFPU case, so a faulting VFPU word gives -1, not -2.
    if (d.cls == InstructionClass::Fault) {
        return -1;
    }
    if (d.is_vfpu()) {
        return -2;
    }
    switch (d.instruction->lowering) {
    case ScalarLowering::Transfer:
        if (!d.link) {
            return -1;
        }
        // A register call links into its own rd, which may be 0; the other linking transfers write
        // register 31.
        return d.transfer == ScalarTransfer::CallRegister ? d.rd : 31;
    case ScalarLowering::LoadPart: return d.rt;
    case ScalarLowering::Statement:
    case ScalarLowering::Load: {
        const char* text = d.instruction->text;
        if (text == nullptr) {
            return -1;
        }
        // The marker is found anywhere in the text, so a write made only under a test is reported
        // as well.
        if (std::strstr(text, "{=rd}")) {
            return d.rd;
        }
        if (std::strstr(text, "{=rt}")) {
            return d.rt;
        }
        return -1;
    }
    default: return -1;
    }
}

} // namespace orvix
