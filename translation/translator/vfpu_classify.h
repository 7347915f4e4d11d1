#pragma once

#include <cstdint>

#include "translation/translator/classify.h"

namespace orvix {

// How the translation treats one VFPU word (a word of the VFPU primary opcodes, COP2 included), decided by the VFPU
// instruction table: an instruction that is lowered, one of the VFPU branches, or a fault with its group's text.
struct VfpuClassification {
    InstructionClass cls;
    const char* mnemonic;   // the instruction's name, or the group's for a fault in an operation group
    const char* fault_text; // null unless cls is Fault
    unsigned branch_form;   // VFPU branches: 0 bvf, 1 bvt, 2 bvfl, 3 bvtl
};

VfpuClassification vfpu_classify(std::uint32_t word);

// The register a control-register number (128 and above) names: 0 to 15 for the words of vfpu_ctrl; -1 above them.
inline int vfpu_control_index(std::uint32_t number) {
    return number >= 128 && number < 144 ? static_cast<int>(number - 128) : -1;
}

} // namespace orvix
