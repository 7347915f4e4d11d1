#pragma once

#include "base/elf32.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mox {

namespace elf = orvix::elf;
using ElfSegment = orvix::ProgramHeader;
using ElfSection = orvix::SectionHeader;
using ElfRel = orvix::RelocationRecord;

struct ElfSymbol {
    std::string name;
    std::uint32_t value = 0, size = 0;
    std::uint8_t info = 0, other = 0;
    std::uint16_t shndx = 0;
    std::uint8_t binding() const { return info >> 4; }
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
