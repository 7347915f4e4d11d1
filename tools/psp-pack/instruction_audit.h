#pragma once

#include "tools/psp-pack/elf_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mox {

// One instruction word of an executable section that the translation turns into a fault.
struct AuditFinding {
    std::uint32_t address = 0; // guest address: a relocatable module counts from the load base
    std::uint32_t word = 0;
    std::string mnemonic;
    std::string fault_text;
    std::string section;
};

// Classifies every word of the executable sections as the translation does and returns the faulting ones in
// address order.
std::vector<AuditFinding> audit_instructions(const ElfFile& program);

// "0x0000000C at 0x08804010 in .text: syscall (syscall not lowered yet)"
std::string describe(const AuditFinding& finding);

} // namespace mox
