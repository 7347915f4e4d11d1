#include "tools/psp-pack/elf_file.h"

#include "runtime/error.h"

#include <fstream>
#include <iterator>

namespace mox {

std::uint16_t load_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t(bytes[offset]) | std::uint32_t(bytes[offset + 1]) << 8 |
           std::uint32_t(bytes[offset + 2]) << 16 | std::uint32_t(bytes[offset + 3]) << 24;
}

void store_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = std::uint8_t(value);
    bytes[offset + 1] = std::uint8_t(value >> 8);
}

void store_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

ElfFile::ElfFile(std::vector<std::uint8_t> file_bytes, std::string file_path)
    : path(std::move(file_path)), bytes(std::move(file_bytes)) {
    parse();
}

void ElfFile::fail(const std::string& what) const { throw orvix::Error(path + ": " + what); }

namespace {

bool inside(std::uint64_t offset, std::uint64_t size, std::size_t file_size) {
    return offset <= file_size && size <= file_size - offset;
}

} // namespace

void ElfFile::parse() {
    std::span<const std::uint8_t> b(bytes);
    if (b.size() < 52 || b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F')
        fail("not an ELF file");
    if (b[4] != 1 || b[5] != 1)
        fail("not a 32-bit little-endian ELF file");
    type = load_u16(b, 16);
    machine = load_u16(b, 18);
    if (machine != elf::EM_MIPS)
        fail("not a MIPS ELF file");
    entry = load_u32(b, 24);
    std::uint32_t phoff = load_u32(b, 28);
    std::uint32_t shoff = load_u32(b, 32);
    flags = load_u32(b, 36);
    std::uint16_t phentsize = load_u16(b, 42), phnum = load_u16(b, 44);
    std::uint16_t shentsize = load_u16(b, 46), shnum = load_u16(b, 48), shstrndx = load_u16(b, 50);
    if ((phnum != 0 && phentsize < 32) || (shnum != 0 && shentsize < 40))
        fail("bad header table entry size");

    for (std::uint32_t i = 0; i < phnum; ++i) {
        std::uint64_t at = phoff + std::uint64_t(i) * phentsize;
        if (!inside(at, 32, b.size()))
            fail("program header table outside the file");
        ElfSegment s;
        s.type = load_u32(b, at);
        s.offset = load_u32(b, at + 4);
        s.vaddr = load_u32(b, at + 8);
        s.paddr = load_u32(b, at + 12);
        s.filesz = load_u32(b, at + 16);
        s.memsz = load_u32(b, at + 20);
        s.flags = load_u32(b, at + 24);
        s.align = load_u32(b, at + 28);
        if (s.filesz != 0 && !inside(s.offset, s.filesz, b.size()))
            fail("segment " + std::to_string(i) + " outside the file");
        segments.push_back(s);
    }

    std::vector<std::uint32_t> name_offsets;
    for (std::uint32_t i = 0; i < shnum; ++i) {
        std::uint64_t at = shoff + std::uint64_t(i) * shentsize;
        if (!inside(at, 40, b.size()))
            fail("section header table outside the file");
        ElfSection s;
        name_offsets.push_back(load_u32(b, at));
        s.type = load_u32(b, at + 4);
        s.flags = load_u32(b, at + 8);
        s.addr = load_u32(b, at + 12);
        s.offset = load_u32(b, at + 16);
        s.size = load_u32(b, at + 20);
        s.link = load_u32(b, at + 24);
        s.info = load_u32(b, at + 28);
        s.addralign = load_u32(b, at + 32);
        s.entsize = load_u32(b, at + 36);
        if (s.type != elf::SHT_NOBITS && s.size != 0 && !inside(s.offset, s.size, b.size()))
            fail("section " + std::to_string(i) + " outside the file");
        sections.push_back(s);
    }
    if (shstrndx < sections.size()) {
        const ElfSection& names = sections[shstrndx];
        auto table = contents(names);
        for (std::size_t i = 0; i < sections.size(); ++i) {
            std::uint32_t at = name_offsets[i];
            std::string name;
            while (at < table.size() && table[at] != 0)
                name.push_back(char(table[at++]));
            if (at >= table.size() && name_offsets[i] != 0)
                fail("section name outside the name table");
            sections[i].name = std::move(name);
        }
    }
}

std::span<const std::uint8_t> ElfFile::contents(const ElfSection& section) const {
    if (section.type == elf::SHT_NOBITS || section.size == 0)
        return {};
    return std::span<const std::uint8_t>(bytes).subspan(section.offset, section.size);
}

std::vector<ElfSymbol> ElfFile::symbols() const {
    std::vector<ElfSymbol> result;
    for (const ElfSection& table : sections) {
        if (table.type != elf::SHT_SYMTAB)
            continue;
        if (table.link >= sections.size())
            fail("symbol table without a string table");
        auto data = contents(table);
        auto strings = contents(sections[table.link]);
        for (std::size_t at = 0; at + 16 <= data.size(); at += 16) {
            ElfSymbol s;
            std::uint32_t name = load_u32(data, at);
            s.value = load_u32(data, at + 4);
            s.size = load_u32(data, at + 8);
            s.info = data[at + 12];
            s.other = data[at + 13];
            s.shndx = load_u16(data, at + 14);
            if (name != 0 && name >= strings.size())
                fail("symbol name outside the string table");
            while (name != 0 && name < strings.size() && strings[name] != 0)
                s.name.push_back(char(strings[name++]));
            result.push_back(std::move(s));
        }
        break;
    }
    return result;
}

std::vector<ElfRel> ElfFile::relocations(const ElfSection& section) const {
    if (section.type != elf::SHT_REL)
        fail("section " + section.name + " is not a relocation section");
    auto data = contents(section);
    if (data.size() % 8 != 0)
        fail("relocation section " + section.name + " is not a whole number of records");
    std::vector<ElfRel> result;
    for (std::size_t at = 0; at < data.size(); at += 8)
        result.push_back({load_u32(data, at), load_u32(data, at + 4)});
    return result;
}

const ElfSection* ElfFile::find_section(std::string_view name) const {
    for (const ElfSection& s : sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

ElfFile read_elf_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw orvix::Error("cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw orvix::Error("failed reading " + path.string());
    return ElfFile(std::move(bytes), path.string());
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw orvix::Error("failed writing " + path.string());
    }
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    write_file(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace mox
