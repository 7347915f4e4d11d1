#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/guest_memory.h"
#include "runtime/psp_executable.h"

namespace orvix::translator {

inline constexpr std::uint32_t load_base = 0x08804000u;
inline constexpr std::uint32_t unit_bytes = 0x4000u;

// One imported function: its dense slot, module, NID and guest stub address.
struct ImportStub {
    std::uint32_t slot = 0;
    std::string module;
    std::uint32_t nid = 0;
    std::uint32_t stub = 0;
};

// A guest address range [begin, end).
struct AddressRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool contains(std::uint32_t a) const { return a >= begin && a < end; }
};

// The executable as the guest will run it: loaded and relocated at load_base into a scratch guest memory, with what
// the translation derives from it.
struct ProgramImage {
    std::unique_ptr<GuestMemory> memory;
    std::string sha256;                  // of the executable's file bytes, in lower-case hexadecimal
    std::uint32_t entry = 0;
    std::uint32_t image_end = 0;         // end of the loaded image (largest vaddr + memsz)
    std::uint32_t unit_count = 0;        // units of unit_bytes from load_base covering the image
    std::vector<ImportStub> imports;     // in slot order
    std::vector<std::uint32_t> pointers; // relocated values that may reach code (function pointers, jump tables)
    std::vector<AddressRange> code;      // executable sections; empty when the file names none

    std::uint32_t word(std::uint32_t address) const { return memory->read32(address); }
    std::uint32_t units_end() const { return load_base + unit_count * unit_bytes; }
};

// Reads, loads and relocates the executable; Error on a bad file or a malformed import table.
ProgramImage load_program_image(const std::string& path);
ProgramImage load_program_image(const PspExecutable& exe);

// The import entries between the module info's stub_top and stub_end, slots numbered densely module by module in
// entry order, rising with the stub address.
std::vector<ImportStub> read_import_stubs(const GuestMemory& memory, std::uint32_t stub_top, std::uint32_t stub_end);

} // namespace orvix::translator
