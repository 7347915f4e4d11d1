#pragma once

#include "tools/psp-pack/elf_file.h"

#include <cstdint>
#include <vector>

namespace mox {

// Where the fixed form of a program is linked, and where the relocatable form is loaded.
inline constexpr std::uint32_t psp_load_base = 0x08804000;

// Makes the relocatable form (e_type 0xFFA0) of a program linked at address 0 with its relocations kept (ld -q):
// one PT_LOAD at 0 whose paddr is the file offset of the module information, every allocated section under its
// name and address, and after each section with absolute relocations a ".rel" section of type 0x700000A0 holding
// 8-byte records {offset, type}. R_MIPS_32, 26, HI16 and LO16 are kept in the linker's order; NONE, GPREL16, PC16,
// GPREL32 and JALR, and relocations against absolute symbols, need no change and are dropped. Any other type or a
// relocation against an undefined symbol throws orvix::Error.
std::vector<std::uint8_t> make_relocatable_form(const ElfFile& linked);

// Checks a program linked at psp_load_base for the fixed form (ET_EXEC, one PT_LOAD at the base, entry at the base,
// module information present, no relocation sections) and returns its bytes unchanged.
std::vector<std::uint8_t> make_fixed_form(const ElfFile& linked);

} // namespace mox
