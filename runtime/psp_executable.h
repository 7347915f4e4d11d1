#pragma once

#include "base/elf32.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvix {

class GuestMemory;

// Counters of one relocation pass. total counts every record met; the next six count records applied by type,
// records of a type that is not applied, and records rejected. Of the records not applied, gp_relative counts the
// GP-relative ones (GPREL16, GPREL32): the image moves as a whole with its gp, so they need no change;
// unsupported_types has bit t set for each type t that was not applied.
struct RelocationStats {
    std::uint32_t total = 0;
    std::uint32_t r32 = 0;
    std::uint32_t r26 = 0;
    std::uint32_t hi16 = 0;
    std::uint32_t lo16 = 0;
    std::uint32_t unsupported = 0;
    std::uint32_t invalid = 0;
    std::uint32_t gp_relative = 0;
    std::uint16_t unsupported_types = 0;
};

// The module information record as read from guest memory.
struct ModuleInfo {
    std::uint16_t attributes = 0;
    std::array<std::uint8_t, 2> version{};
    std::string name; // at most 28 characters
    std::uint32_t gp = 0;
    std::uint32_t ent_top = 0;
    std::uint32_t ent_end = 0;
    std::uint32_t stub_top = 0;
    std::uint32_t stub_end = 0;
    std::uint32_t address = 0; // guest address the record was read from
};

inline constexpr std::uint16_t elf_type_prx = elf::ET_PSP_PRX; // relocatable PSP module
inline constexpr std::uint32_t program_type_load = elf::PT_LOAD;
inline constexpr std::uint32_t section_type_nobits = elf::SHT_NOBITS; // no file bytes
inline constexpr std::uint32_t section_type_psp_reloc = elf::SHT_PSP_REL;

// A plain little-endian ELF32 MIPS executable or PRX module, checked and parsed at construction. Addresses are
// relocated by the load base only for a PRX module (elf_type 0xFFA0); a fixed-address executable keeps its own.
class PspExecutable {
public:
    // Keeps the file bytes and the path (used in messages), then parses; a bad file throws Error.
    PspExecutable(std::vector<std::uint8_t> file_bytes, std::string file_path);

    std::vector<std::uint8_t> bytes;
    std::string path;
    std::uint16_t elf_type = 0;
    std::uint32_t elf_entry = 0; // as stored
    std::vector<ProgramHeader> segments;
    std::vector<SectionHeader> sections;

    void parse_elf();

    std::uint32_t entry_point(std::uint32_t base) const;
    const std::vector<ProgramHeader>& program_headers() const { return segments; }
    std::uint32_t segment_address(std::size_t index, std::uint32_t base) const;
    std::vector<std::uint32_t> segment_addresses(std::uint32_t base) const;

    void load_segments(GuestMemory& memory, std::uint32_t base) const;
    RelocationStats apply_relocations(GuestMemory& memory, std::uint32_t base) const;
    RelocationStats load_and_relocate(GuestMemory& memory, std::uint32_t base) const;
    std::optional<ModuleInfo> find_module_info(const GuestMemory& memory, std::uint32_t base) const;

private:
    std::uint32_t relocated(std::uint32_t address, std::uint32_t base) const;
    bool inside_file(std::uint64_t offset, std::uint64_t size) const;
    [[noreturn]] void truncated() const;
};

// Reads the whole file and parses it.
PspExecutable read_psp_executable(const std::filesystem::path& path);

} // namespace orvix
