/*
 * Parses an ELF file held in memory, hands out its sections, symbols and relocations, and reads
 * and writes whole files. The constructor runs the shared ELF reader once and keeps the results
 * beside the raw bytes; the later accessors decode from those bytes on demand. Format faults go
 * through fail, which throws with the file's path in front.
 */
#include "tools/psp-pack/elf_file.h"

#include "base/error.h"

#include <fstream>
#include <iterator>

namespace mox {

// The caller must make sure that offset + 2 lies within the bytes, because subspan does no
// checking of its own.
std::uint16_t load_u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return elf::le16(bytes.subspan(offset, 2).data());
}

std::uint32_t load_u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return elf::le32(bytes.subspan(offset, 4).data());
}

// Overwrites in place, low byte first, and never grows the vector, so both bytes must already
// exist.
void store_u16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    bytes[offset] = std::uint8_t(value);
    bytes[offset + 1] = std::uint8_t(value >> 8);
}

// Byte i takes bits 8i to 8i+7: 0x11223344 is stored as 44 33 22 11.
void store_u32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = std::uint8_t(value >> (8 * i));
}

ElfFile::ElfFile(std::vector<std::uint8_t> file_bytes, std::string file_path)
    : path(std::move(file_path)), bytes(std::move(file_bytes)) {
    // Runs after both members are set, since parsing reads bytes and its error messages use path.
    parse();
}

void ElfFile::fail(const std::string& what) const { throw orvix::Error(path + ": " + what); }

void ElfFile::parse() {
    const orvix::Elf32FaultHandler fault = [this](orvix::Elf32Fault f, std::size_t index) {
        using orvix::Elf32Fault;
        // No case needs a break because fail never returns. The index is used only for the segment
        // and section faults that name an entry.
        switch (f) {
        case Elf32Fault::TooShort:
        case Elf32Fault::NotElf: fail("not an ELF file");
        case Elf32Fault::NotLittleEndian32: fail("not a 32-bit little-endian ELF file");
        case Elf32Fault::NotMips: fail("not a MIPS ELF file");
        case Elf32Fault::BadProgramHeaderSize:
        case Elf32Fault::BadSectionHeaderSize: fail("bad header table entry size");
        case Elf32Fault::ProgramHeaderOutside: fail("program header table outside the file");
        case Elf32Fault::SegmentOutside: fail("segment " + std::to_string(index) + " outside the file");
        case Elf32Fault::SectionHeaderOutside: fail("section header table outside the file");
        case Elf32Fault::SectionOutside: fail("section " + std::to_string(index) + " outside the file");
        case Elf32Fault::NameTableOutside:
        case Elf32Fault::NameOutsideTable: fail("section name outside the name table");
        }
        // Reached only by a fault value the switch doesn't list, so the handler still can't return
        // to the reader.
        fail("unreadable ELF file");
    };
    const orvix::Elf32Rules rules{.entry_size_checked_only_with_entries = true, .strict_names = true};
    orvix::Elf32File file = orvix::read_elf32(bytes, rules, fault);
    type = file.header.type;
    machine = file.header.machine;
    entry = file.header.entry;
    flags = file.header.flags;
    // The tables are moved out of the local result. If the reader threw, the constructor fails too
    // and no half-filled ElfFile exists.
    segments = std::move(file.segments);
    sections = std::move(file.sections);
}

std::span<const std::uint8_t> ElfFile::contents(const ElfSection& section) const {
    // A NOBITS section takes no room in the file: its size describes memory, so offset plus size
    // may run past the end of bytes.
    if (section.type == elf::SHT_NOBITS || section.size == 0)
        return {};
    // The span is a view into bytes and dangles once that vector is resized or destroyed.
    return std::span<const std::uint8_t>(bytes).subspan(section.offset, section.size);
}

std::vector<ElfSymbol> ElfFile::symbols() const {
    std::vector<ElfSymbol> result;
    for (const ElfSection& table : sections) {
        if (table.type != elf::SHT_SYMTAB)
            continue;
        // The link field of a symbol table is the section index of its string table.
        if (table.link >= sections.size())
            fail("symbol table without a string table");
        auto data = contents(table);
        auto strings = contents(sections[table.link]);
        // A record is 16 bytes: name offset, value and size as words, two single bytes, then a
        // halfword section index. Trailing bytes too few for a record are ignored, so 40 bytes
        // give two symbols.
        for (std::size_t at = 0; at + 16 <= data.size(); at += 16) {
            ElfSymbol s;
            std::uint32_t name = load_u32(data, at);
            s.value = load_u32(data, at + 4);
            s.size = load_u32(data, at + 8);
            s.info = data[at + 12];
            s.other = data[at + 13];
            s.shndx = load_u16(data, at + 14);
            // Offset 0 means no name and is accepted even when the string table is empty.
            if (name != 0 && name >= strings.size())
                fail("symbol name outside the string table");
            // Stops at the terminating zero or at the end of the table, so an unterminated last
            // name can't read beyond it.
            while (name != 0 && name < strings.size() && strings[name] != 0)
                s.name.push_back(char(strings[name++]));
            result.push_back(std::move(s));
        }
        // Stops after the first table, so a position in the result equals the symbol index that
        // relocations use.
        break;
    }
    return result;
}

std::vector<ElfRel> ElfFile::relocations(const ElfSection& section) const {
    if (section.type != elf::SHT_REL)
        fail("section " + section.name + " is not a relocation section");
    auto data = contents(section);
    // A partial record is an error here, unlike in symbols, which skips a short tail.
    if (data.size() % elf::relocation_size != 0)
        fail("relocation section " + section.name + " is not a whole number of records");
    std::vector<ElfRel> result;
    for (std::size_t j = 0; j < data.size() / elf::relocation_size; ++j)
        result.push_back(orvix::relocation_record(data.data(), j));
    return result;
}

// The pointer refers into sections and is valid only while that vector stays unchanged.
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
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw orvix::Error("failed reading " + path.string());
    return ElfFile(std::move(bytes), path.string());
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing flushes the buffered bytes, so the one test below covers opening, writing and the
    // final flush.
    out.close();
    if (!out) {
        // The error_code overload doesn't throw, so a failed removal can't hide the write error
        // reported next.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        throw orvix::Error("failed writing " + path.string());
    }
}

// Writes the characters exactly as given, adding no terminator or newline.
void write_file(const std::filesystem::path& path, std::string_view text) {
    write_file(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace mox
