#pragma once

// The one reader of ELF32 little-endian files: the file header, the program and section headers with the section
// names, and the 8-byte relocation records (ELF REL and PSP relocation sections share that form). Every table is
// checked against the file size as it is read. The reader names a fault by its kind; each caller turns the kind into
// its own message, so the loader and the packaging tool keep their own texts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace orvix {

namespace elf {
inline constexpr std::size_t file_header_size = 52;
inline constexpr std::size_t program_header_size = 32;
inline constexpr std::size_t section_header_size = 40;
inline constexpr std::size_t relocation_size = 8;

inline constexpr std::uint16_t ET_REL = 1;
inline constexpr std::uint16_t ET_EXEC = 2;
inline constexpr std::uint16_t ET_PSP_PRX = 0xFFA0;
inline constexpr std::uint16_t EM_MIPS = 8;
inline constexpr std::uint32_t PT_LOAD = 1;
inline constexpr std::uint32_t SHT_PROGBITS = 1;
inline constexpr std::uint32_t SHT_SYMTAB = 2;
inline constexpr std::uint32_t SHT_STRTAB = 3;
inline constexpr std::uint32_t SHT_RELA = 4;
inline constexpr std::uint32_t SHT_NOBITS = 8;
inline constexpr std::uint32_t SHT_REL = 9;
inline constexpr std::uint32_t SHT_PSP_REL = 0x700000A0;
inline constexpr std::uint32_t SHF_WRITE = 1;
inline constexpr std::uint32_t SHF_ALLOC = 2;
inline constexpr std::uint32_t SHF_EXECINSTR = 4;
inline constexpr std::uint16_t SHN_UNDEF = 0;
inline constexpr std::uint16_t SHN_ABS = 0xFFF1;
inline constexpr std::uint16_t SHN_COMMON = 0xFFF2;
inline constexpr std::uint8_t STB_LOCAL = 0;
inline constexpr std::uint8_t STB_GLOBAL = 1;
inline constexpr std::uint8_t STB_WEAK = 2;
inline constexpr std::uint32_t R_MIPS_NONE = 0;
inline constexpr std::uint32_t R_MIPS_32 = 2;
inline constexpr std::uint32_t R_MIPS_26 = 4;
inline constexpr std::uint32_t R_MIPS_HI16 = 5;
inline constexpr std::uint32_t R_MIPS_LO16 = 6;
inline constexpr std::uint32_t R_MIPS_GPREL16 = 7;
inline constexpr std::uint32_t R_MIPS_PC16 = 10;
inline constexpr std::uint32_t R_MIPS_GPREL32 = 12;
inline constexpr std::uint32_t R_MIPS_JALR = 37;

// Little-endian fields; the caller has checked that the bytes are there.
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// True when size bytes from offset lie inside a file of file_size bytes.
inline bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t file_size) {
    return offset <= file_size && size <= file_size - offset;
}
} // namespace elf

// The file header fields after the identification bytes, in file order.
struct Elf32Header {
    std::uint16_t type = 0;
    std::uint16_t machine = 0;
    std::uint32_t entry = 0;
    std::uint32_t phoff = 0;
    std::uint32_t shoff = 0;
    std::uint32_t flags = 0;
    std::uint16_t phentsize = 0;
    std::uint16_t phnum = 0;
    std::uint16_t shentsize = 0;
    std::uint16_t shnum = 0;
    std::uint16_t shstrndx = 0;
};

// One ELF32 program header, fields in file order.
struct ProgramHeader {
    std::uint32_t type = 0;
    std::uint32_t offset = 0;
    std::uint32_t vaddr = 0;
    std::uint32_t paddr = 0;
    std::uint32_t filesz = 0;
    std::uint32_t memsz = 0;
    std::uint32_t flags = 0;
    std::uint32_t align = 0;
};

// One ELF32 section header with its name (the fields after sh_name, in file order).
struct SectionHeader {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t addr = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t link = 0;
    std::uint32_t info = 0;
    std::uint32_t addralign = 0;
    std::uint32_t entsize = 0;
};

// One 8-byte relocation record.
struct RelocationRecord {
    std::uint32_t offset = 0;
    std::uint32_t info = 0;
    std::uint32_t type() const { return info & 0xFF; }
    std::uint32_t symbol() const { return info >> 8; }
};

// What the reader found wrong, in the order it checks.
enum class Elf32Fault {
    TooShort,             // fewer bytes than a file header
    NotElf,               // no ELF magic
    NotLittleEndian32,    // not ELFCLASS32 with ELFDATA2LSB
    NotMips,              // e_machine is not EM_MIPS
    BadProgramHeaderSize, // e_phentsize below a program header
    BadSectionHeaderSize, // e_shentsize below a section header
    ProgramHeaderOutside, // a program header lies outside the file (index given)
    SegmentOutside,       // a segment's file bytes lie outside the file (index given)
    SectionHeaderOutside, // a section header lies outside the file (index given)
    SectionOutside,       // a section's file bytes lie outside the file (index given)
    NameTableOutside,     // the section name table lies outside the file
    NameOutsideTable,     // a section name runs past the end of the name table (index given)
};

// How the callers differ on what they accept.
struct Elf32Rules {
    // The entry sizes are checked only when the table has entries; otherwise whenever they are not zero.
    bool entry_size_checked_only_with_entries = false;
    // The name table follows the section rules (a SHT_NOBITS table holds no names, and a name that runs past its end
    // is a fault, unless its offset is 0); otherwise the table's bytes must lie in the file and an unterminated name
    // is empty.
    bool strict_names = false;
};

// Receives a fault and the table index it concerns (0 where none), and throws.
using Elf32FaultHandler = std::function<void(Elf32Fault fault, std::size_t index)>;

struct Elf32File {
    Elf32Header header;
    std::vector<ProgramHeader> segments;
    std::vector<SectionHeader> sections;
};

// Reads the header and both tables of bytes; every fault goes to fail.
Elf32File read_elf32(std::span<const std::uint8_t> bytes, const Elf32Rules& rules, const Elf32FaultHandler& fail);

// Record j of a table of 8-byte relocation records; the caller has checked that the record is there.
inline RelocationRecord relocation_record(const std::uint8_t* records, std::size_t j) {
    const std::uint8_t* p = records + j * elf::relocation_size;
    return {elf::le32(p), elf::le32(p + 4)};
}

} // namespace orvix
