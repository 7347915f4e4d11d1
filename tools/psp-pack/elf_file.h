#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mox {

// ELF32 little-endian constants that the packaging tool works with.
namespace elf {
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
} // namespace elf

struct ElfSegment {
    std::uint32_t type = 0, offset = 0, vaddr = 0, paddr = 0, filesz = 0, memsz = 0, flags = 0, align = 0;
};

struct ElfSection {
    std::string name;
    std::uint32_t type = 0, flags = 0, addr = 0, offset = 0, size = 0, link = 0, info = 0, addralign = 0, entsize = 0;
};

struct ElfSymbol {
    std::string name;
    std::uint32_t value = 0, size = 0;
    std::uint8_t info = 0, other = 0;
    std::uint16_t shndx = 0;
    std::uint8_t binding() const { return info >> 4; }
};

struct ElfRel {
    std::uint32_t offset = 0, info = 0;
    std::uint32_t type() const { return info & 0xFF; }
    std::uint32_t symbol() const { return info >> 8; }
};

// A parsed ELF32 little-endian MIPS file (object, executable or PSP module). Every table is checked against the file
// size when read; a fault throws orvix::Error naming the file.
class ElfFile {
public:
    ElfFile(std::vector<std::uint8_t> file_bytes, std::string file_path);

    std::string path;
    std::vector<std::uint8_t> bytes;
    std::uint16_t type = 0;
    std::uint16_t machine = 0;
    std::uint32_t entry = 0;
    std::uint32_t flags = 0;
    std::vector<ElfSegment> segments;
    std::vector<ElfSection> sections;

    // The file bytes of a section (empty for SHT_NOBITS).
    std::span<const std::uint8_t> contents(const ElfSection& section) const;
    // The symbols of the first SHT_SYMTAB section (index 0, the null symbol, included); empty without one.
    std::vector<ElfSymbol> symbols() const;
    std::vector<ElfRel> relocations(const ElfSection& section) const;
    // The first section of that name, or null.
    const ElfSection* find_section(std::string_view name) const;

    [[noreturn]] void fail(const std::string& what) const;

private:
    void parse();
};

ElfFile read_elf_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
void write_file(const std::filesystem::path& path, std::string_view text);

std::uint16_t load_u16(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t offset);
void store_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void store_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

} // namespace mox
