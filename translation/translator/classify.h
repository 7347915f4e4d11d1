#pragma once

#include <cstdint>

namespace orvix {

// How the translation treats one Allegrex instruction word.
enum class InstructionClass { Lowered, ControlFlow, Fault };

struct InstructionInfo {
    InstructionClass cls;
    const char* mnemonic;   // never null
    const char* fault_text; // the text the fault reports; null unless cls is Fault
};

InstructionInfo classify_instruction(std::uint32_t word);

} // namespace orvix
