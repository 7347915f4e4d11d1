/*
 * Sorts one VFPU word into lowered, control flow or fault. The fault text lookup is consulted
 * before the decoded instruction, so a word it names is a fault even when the table has an entry
 * for it. A word that passes both checks can still fault on its control-register number; the rest
 * are branches or lowered instructions.
 */
#include "translation/translator/vfpu_classify.h"

#include "translation/vfpu/vfpu_encoding.h"

namespace orvix {
namespace {

// The name a fault carries: the operation group's for the ALU groups, the instruction's for loads, stores and COP2.
const char* fault_mnemonic(std::uint32_t word, const VfpuInstruction* insn) {
    switch (word >> 26) {
    case 0x12: return "cop2?";
    case 0x18: return "vfpu0";
    case 0x19: return "vfpu1";
    case 0x1B: return "vfpu3";
    case 0x34: return "vfpu4";
    case 0x37: return "vfpu5";
    case 0x3C: return "vfpu6";
    case 0x3F: return "vfpu7";
    default: return insn ? insn->name : "vfpu?";
    }
}

VfpuClassification fault(std::uint32_t word, const VfpuInstruction* insn, const char* text) {
    return {InstructionClass::Fault, fault_mnemonic(word, insn), text, 0};
}

} // namespace

VfpuClassification vfpu_classify(std::uint32_t word) {
    const VfpuDecoded decoded = vfpu_decode(word);
    const VfpuInstruction* insn = decoded.instruction;
    if (const char* text = vfpu_fault_text(word)) {
        return fault(word, insn, text);
    }
    if (insn == nullptr) {
        return fault(word, nullptr, "vfpu not lowered yet");
    }
    // Control-register numbers above the sixteen control words name nothing.
    switch (insn->form) {
    case VfpuForm::ControlTransfer:
        // The lowering indexes ctx.vfpu_ctrl with this result unchecked, so -1 has to become a
        // fault here.
        if (vfpu_control_index(decoded.fields.vc) < 0)
            return fault(word, insn, "cop2/vfpu not lowered yet");
        break;
    case VfpuForm::FromControl:
    case VfpuForm::ToControl:
        if (vfpu_control_index(decoded.fields.vc) < 0)
            return fault(word, insn, "vfpu4 not lowered yet");
        break;
    // Bit 16 gives the sense of the condition and bit 17 the likely form, so 2 is bvfl.
    case VfpuForm::Branch: return {InstructionClass::ControlFlow, insn->name, nullptr, (word >> 16) & 3};
    default: break;
    }
    return {InstructionClass::Lowered, insn->name, nullptr, 0};
}

} // namespace orvix
