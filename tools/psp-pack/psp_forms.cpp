/*
 * Produces the two PSP forms of a linked MIPS ELF file. Both paths begin with check_executable and
 * only_load_segment and demand an entry point at the start of the segment; the fixed form then
 * returns the input bytes, while the relocatable form is built anew. That build selects sections,
 * filters relocations into records, copies the image, appends record tables, names and section
 * headers, and fills in the leading headers last, because they need offsets known by then. The
 * code after a call of linked.fail relies on it not returning.
 */
#include "tools/psp-pack/psp_forms.h"

#include "base/format_hex.h"

#include <algorithm>
#include <string>

namespace mox {
namespace {

// Must match the section name that write_module_assembly prints.
constexpr const char* module_info_section = ".rodata.sceModuleInfo";

// source points into the sections of the linked file, which must outlive this. A relocation takes
// two consecutive elements of records, so records.size() * 4 is the table's size in bytes.
struct OutputSection {
    const ElfSection* source;
    std::vector<std::uint32_t> records; // pairs of (offset, info)
};

// The result refers to an element of linked.segments and is valid as long as linked is.
const ElfSegment& only_load_segment(const ElfFile& linked) {
    const ElfSegment* load = nullptr;
    for (const ElfSegment& s : linked.segments) {
        if (s.type != elf::PT_LOAD)
            continue;
        // The relocation records written later name segment 0 for both place and value, which
        // holds for a single segment alone.
        if (load)
            linked.fail("more than one PT_LOAD segment (the linker script must give one)");
        load = &s;
    }
    if (!load)
        linked.fail("no PT_LOAD segment");
    // Memory beyond filesz is the zero-filled part, so memsz may be larger but not smaller.
    if (load->memsz < load->filesz)
        linked.fail("PT_LOAD memsz is smaller than filesz");
    return *load;
}

// Covers some of the types that make_relocatable_form refuses, for its error message. An empty
// result makes the message show the number alone.
const char* relocation_name(std::uint32_t type) {
    switch (type) {
    case 1: return "R_MIPS_16";
    case 3: return "R_MIPS_REL32";
    case 8: return "R_MIPS_LITERAL";
    case 9: return "R_MIPS_GOT16";
    case 11: return "R_MIPS_CALL16";
    default: return "";
    }
}

// Later code dereferences the result of find_section for the module information without a test and
// depends on this check.
void check_executable(const ElfFile& linked) {
    if (linked.type != elf::ET_EXEC)
        linked.fail("not a linked executable (e_type " + std::to_string(linked.type) + ")");
    if (!linked.find_section(module_info_section))
        linked.fail(std::string("no ") + module_info_section + " section");
}

} // namespace

std::vector<std::uint8_t> make_relocatable_form(const ElfFile& linked) {
    check_executable(linked);
    const ElfSegment& load = only_load_segment(linked);
    // From here load.vaddr is 0, so an address in the link is also an offset into the image.
    if (load.vaddr != 0)
        linked.fail("the relocatable form needs a link at address 0, this one starts at " +
                    orvix::format_hex32(load.vaddr));
    if (linked.entry != 0)
        linked.fail("entry " + orvix::format_hex32(linked.entry) +
                    " is not the start of the image (_start must come first)");

    // The allocated sections in table order, each inside the segment.
    std::vector<OutputSection> out;
    // Maps an index in the input section table to a position in out, with -1 for a section left
    // out. Relocation sections name their target by input index, which differs from the output
    // position once a section is skipped.
    std::vector<int> out_index(linked.sections.size(), -1);
    for (std::size_t i = 0; i < linked.sections.size(); ++i) {
        const ElfSection& s = linked.sections[i];
        if (!(s.flags & elf::SHF_ALLOC) || s.size == 0)
            continue;
        // A NOBITS section has no bytes in the file, so the memory size bounds it; other sections
        // must lie within the file bytes.
        std::uint32_t limit = s.type == elf::SHT_NOBITS ? load.memsz : load.filesz;
        // Written with subtractions because addr + size could wrap at 32 bits. With limit 0x100,
        // address 0xF0 and size 0x20, 0x20 exceeds the remaining 0x10 and the link is refused. The
        // middle test keeps the last subtraction from wrapping.
        if (s.addr < load.vaddr || s.addr - load.vaddr > limit || s.size > limit - (s.addr - load.vaddr))
            linked.fail("section " + s.name + " lies outside the loadable segment");
        out_index[i] = int(out.size());
        out.push_back({&s, {}});
    }

    // The image ends with its last non-empty section: an empty one that ld -q keeps at an aligned address must not
    // make the module larger than the fixed link of the same objects.
    std::uint32_t filesz = 0, memsz = 0;
    // With .text at 0 of size 0x40 and .bss at 0x40 of size 0x20, filesz becomes 0x40 and memsz
    // 0x60.
    for (const OutputSection& o : out) {
        std::uint32_t end = o.source->addr - load.vaddr + o.source->size;
        memsz = std::max(memsz, end);
        if (o.source->type != elf::SHT_NOBITS)
            filesz = std::max(filesz, end);
    }

    std::vector<ElfSymbol> symbols = linked.symbols();
    for (const ElfSection& rel : linked.sections) {
        // A RELA entry carries its addend in the record, and the {offset, type} output has no room
        // for one. REL addends sit in the image and are copied with it.
        if (rel.type == elf::SHT_RELA)
            linked.fail("RELA section " + rel.name + " is not supported");
        if (rel.type != elf::SHT_REL || rel.info >= linked.sections.size())
            continue;
        int target = out_index[rel.info];
        if (target < 0)
            continue; // relocations of a section that is not loaded (debug information)
        const ElfSection& t = *out[target].source;
        for (const ElfRel& r : linked.relocations(rel)) {
            std::string where = " at " + orvix::format_hex32(r.offset) + " in " + t.name;
            std::uint32_t type = r.type();
            // PC-relative and gp-relative distances stay the same when the whole image moves, and
            // JALR is merely a hint to the linker.
            if (type == elf::R_MIPS_NONE || type == elf::R_MIPS_GPREL16 || type == elf::R_MIPS_PC16 ||
                type == elf::R_MIPS_GPREL32 || type == elf::R_MIPS_JALR)
                continue;
            if (type != elf::R_MIPS_32 && type != elf::R_MIPS_26 && type != elf::R_MIPS_HI16 &&
                type != elf::R_MIPS_LO16) {
                std::string name = relocation_name(type);
                linked.fail("unsupported relocation type " + std::to_string(type) +
                            (name.empty() ? "" : " (" + name + ")") + where);
            }
            if (r.symbol() >= symbols.size())
                linked.fail("relocation symbol index out of range" + where);
            const ElfSymbol& sym = symbols[r.symbol()];
            // Symbol 0 is the ELF null symbol and is itself undefined. It marks a relocation
            // without a symbol, so it must pass here.
            if (r.symbol() != 0 && sym.shndx == elf::SHN_UNDEF)
                linked.fail("relocation against undefined symbol " + sym.name + where);
            // An absolute value does not move with the image.
            if (sym.shndx == elf::SHN_ABS)
                continue;
            // The patched word must fit in full: in a section of 8 bytes offset 4 passes and 5
            // fails. For a size below 4, t.size - 4 wraps to a large number, which is why the size
            // is tested too.
            if (r.offset < t.addr || r.offset - t.addr > t.size - 4 || t.size < 4)
                linked.fail("relocation outside its section" + where);
            if (t.type == elf::SHT_NOBITS)
                linked.fail("relocation in a section without contents" + where);
            // offset from the start of segment 0, type with offset and value segment 0
            out[target].records.push_back(r.offset - load.vaddr);
            out[target].records.push_back(type);
        }
    }

    // Layout: header, program header, image, relocation sections, names, section headers.
    constexpr std::uint32_t header_size = 52, phdr_size = 32, shdr_size = 40;
    // (52 + 32 + 15) & ~15 = 96, so the image starts on a 16-byte boundary, in step with the
    // alignment of 16 in the program header.
    std::uint32_t image_offset = (header_size + phdr_size + 15) & ~15u;
    // A segment without file bytes may name any offset; the reader checked it only for one with bytes.
    const auto image = filesz == 0 ? std::span<const std::uint8_t>()
                                   : std::span<const std::uint8_t>(linked.bytes).subspan(load.offset, filesz);
    // The first 96 bytes stay zero until the headers are stored at the end.
    std::vector<std::uint8_t> file(image_offset + image.size(), 0);
    std::copy(image.begin(), image.end(), file.begin() + image_offset);

    std::string names(1, '\0');
    // Returns the offset of the name in the string table. The table starts with a zero byte, so
    // offset 0 is the empty name of the null section; a first name ".text" gets 1 and the next one
    // 7.
    auto add_name = [&](const std::string& name) {
        std::uint32_t at = std::uint32_t(names.size());
        names += name;
        names.push_back('\0');
        return at;
    };
    struct Header {
        std::uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
    };
    // ELF reserves section header 0 as an all-zero entry, so real sections are numbered from 1.
    std::vector<Header> headers{{}};
    for (OutputSection& o : out) {
        const ElfSection& s = *o.source;
        // Taken before the push, this is the section's own header number, which its relocation
        // header stores in info. If .text has records, it is header 1, .rel.text is header 2 with
        // info 1, and the next section is header 3.
        std::uint32_t index = std::uint32_t(headers.size());
        headers.push_back({add_name(s.name), s.type, s.flags, s.addr, image_offset + s.addr - load.vaddr, s.size, 0, 0,
                           s.addralign, s.entsize});
        if (o.records.empty())
            continue;
        // The image can end at any byte, but the records are words and are placed at a multiple of
        // 4.
        while (file.size() % 4)
            file.push_back(0);
        std::uint32_t at = std::uint32_t(file.size());
        file.resize(file.size() + o.records.size() * 4);
        for (std::size_t i = 0; i < o.records.size(); ++i)
            store_u32(file, at + 4 * i, o.records[i]);
        headers.push_back({add_name(".rel" + s.name), elf::SHT_PSP_REL, 0, 0, at, std::uint32_t(o.records.size() * 4),
                           0, index, 4, 8});
    }
    // The number of headers so far is the index the string table's own header will get. Its name
    // must be added before the table is copied into the file, or the copy would lack it.
    std::uint32_t shstrndx = std::uint32_t(headers.size());
    std::uint32_t names_name = add_name(".shstrtab");
    std::uint32_t names_at = std::uint32_t(file.size());
    file.insert(file.end(), names.begin(), names.end());
    headers.push_back({names_name, elf::SHT_STRTAB, 0, 0, names_at, std::uint32_t(names.size()), 0, 0, 1, 0});
    while (file.size() % 4)
        file.push_back(0);
    // Section headers come last, so their number and contents are final here. The resize makes
    // room before the fields are stored in place.
    std::uint32_t shoff = std::uint32_t(file.size());
    file.resize(file.size() + headers.size() * shdr_size);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        const Header& h = headers[i];
        std::size_t at = shoff + i * shdr_size;
        // The order is that of an ELF32 section header; ten words make up the 40 bytes of
        // shdr_size.
        const std::uint32_t fields[10] = {h.name, h.type, h.flags, h.addr,  h.offset,
                                          h.size, h.link, h.info,  h.align, h.entsize};
        for (int f = 0; f < 10; ++f)
            store_u32(file, at + 4 * f, fields[f]);
    }

    const ElfSection& info = *linked.find_section(module_info_section);
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(ident, ident + 16, file.begin());
    // The numbers are byte positions of the ELF32 header fields, running up to its size of 52.
    store_u16(file, 16, elf::ET_PSP_PRX);
    store_u16(file, 18, elf::EM_MIPS);
    store_u32(file, 20, 1);
    store_u32(file, 24, linked.entry);
    store_u32(file, 28, header_size);
    store_u32(file, 32, shoff);
    store_u32(file, 36, linked.flags);
    store_u16(file, 40, header_size);
    store_u16(file, 42, phdr_size);
    store_u16(file, 44, 1);
    store_u16(file, 46, shdr_size);
    store_u16(file, 48, std::uint16_t(headers.size()));
    store_u16(file, 50, std::uint16_t(shstrndx));

    // The fourth word is the physical address field, which carries the file offset of the module
    // information: at address 0x200 it is 96 + 0x200 = 0x260.
    const std::uint32_t phdr[8] = {elf::PT_LOAD, image_offset, 0, image_offset + info.addr - load.vaddr,
                                   filesz,       memsz,        7, 16};
    for (int f = 0; f < 8; ++f)
        store_u32(file, header_size + 4 * f, phdr[f]);
    return file;
}

std::vector<std::uint8_t> make_fixed_form(const ElfFile& linked) {
    check_executable(linked);
    const ElfSegment& load = only_load_segment(linked);
    if (load.vaddr != psp_load_base)
        linked.fail("the fixed form must be linked at " + orvix::format_hex32(psp_load_base) + ", this one starts at " +
                    orvix::format_hex32(load.vaddr));
    if (linked.entry != psp_load_base)
        linked.fail("entry " + orvix::format_hex32(linked.entry) +
                    " is not the start of the image (_start must come first)");
    for (const ElfSection& s : linked.sections) {
        // A relocation section of size 0 holds no records and is tolerated.
        bool relocations = s.type == elf::SHT_REL || s.type == elf::SHT_RELA || s.type == elf::SHT_PSP_REL;
        if (relocations && s.size != 0)
            linked.fail("the fixed form keeps relocation section " + s.name);
    }
    return linked.bytes;
}

} // namespace mox
