// The conversion of a base-0 link into the relocatable form, on small ELF files built here: which relocations are
// kept, dropped or refused, and that the real loader relocates the result as the link at the load base would be.
#include "tools/psp-pack/elf_file.h"
#include "tools/psp-pack/psp_forms.h"

#include "base/error.h"
#include "runtime/guest_memory.h"
#include "runtime/psp_executable.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
namespace elf = mox::elf;

// One relocation to place in .rel.text. offset counts from the start of the image; build adds the
// link's vaddr, because a linked file stores addresses there.
struct Rel {
    std::uint32_t offset, type, symbol;
};

// Symbol indices of the test link.
constexpr std::uint32_t sym_target = 1, sym_missing = 2, sym_absolute = 3;

// Describes one small input file. The defaults give a link at address 0 that the conversion
// accepts, and a test changes the fields it is about.
struct Link {
    std::uint16_t type = elf::ET_EXEC;
    std::uint32_t entry = 0;
    std::uint32_t vaddr = 0;
    // When false the section stays but carries another name, so looking it up by name fails.
    bool module_info = true;
    // lui a0, %hi(0x10); addiu a0, a0, %lo(0x10); jal 0x10; .word 0x10
    std::vector<std::uint32_t> text = {0x3C040000, 0x24840010, 0x0C000004, 0x00000010};
    std::vector<Rel> rels;
};

// Grows the buffer with zero bytes when the word lies past its end, so build can append tables by
// writing from the old size on.
void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    if (b.size() < at + 4)
        b.resize(at + 4);
    mox::store_u32(b, at, v);
}

// Sections: 1 .text (0x00, 16 bytes), 2 .rodata.sceModuleInfo (0x10, 64), 3 .bss (0x50, 16, no bits),
// 4 .rel.text, 5 .symtab, 6 .strtab, 7 .shstrtab. One PT_LOAD over the first three.
std::vector<std::uint8_t> build(const Link& link) {
    constexpr std::uint32_t image_at = 0x60;
    // The 52-byte ELF header and one 32-byte program header end at 0x54; the image starts at 0x60,
    // the next multiple of 16. .bss takes no file space, so the image has 0x50 bytes here.
    std::vector<std::uint8_t> f(image_at + 0x50, 0);
    for (std::size_t i = 0; i < link.text.size(); ++i)
        put_u32(f, image_at + 4 * i, link.text[i]);

    std::uint32_t rel_at = std::uint32_t(f.size());
    for (std::size_t i = 0; i < link.rels.size(); ++i) {
        put_u32(f, rel_at + 8 * i, link.rels[i].offset + link.vaddr);
        // r_info holds the symbol index above the low type byte: symbol 1 with R_MIPS_32 (2) gives
        // 0x102.
        put_u32(f, rel_at + 8 * i + 4, link.rels[i].symbol << 8 | link.rels[i].type);
    }
    // The explicit length keeps the embedded zeros, at which a plain C string would stop. The
    // names start at 1, 8 and 16, the offsets used in syms.
    const std::string strtab = std::string("\0target\0missing\0absolute\0", 25);
    std::uint32_t sym_at = std::uint32_t(f.size());
    struct Sym {
        std::uint32_t name, value;
        std::uint16_t shndx;
    };
    // target lies at the start of section 2, missing is undefined and absolute belongs to no
    // section. Against a 32-bit relocation the conversion keeps the first, refuses the second and
    // drops the third.
    const Sym syms[] = {{0, 0, 0}, {1, link.vaddr + 0x10, 2}, {8, 0, elf::SHN_UNDEF}, {16, 0x1234, elf::SHN_ABS}};
    for (std::size_t i = 0; i < 4; ++i) {
        put_u32(f, sym_at + 16 * i, syms[i].name);
        put_u32(f, sym_at + 16 * i + 4, syms[i].value);
        put_u32(f, sym_at + 16 * i + 8, 0);
        // This little-endian word covers st_info, st_other and st_shndx, so the section index goes
        // in the upper half.
        put_u32(f, sym_at + 16 * i + 12, std::uint32_t(syms[i].shndx) << 16 | (i ? 0x10 : 0)); // global
    }
    std::uint32_t str_at = std::uint32_t(f.size());
    f.insert(f.end(), strtab.begin(), strtab.end());
    const std::string names = std::string("\0.text\0", 7) +
                              (link.module_info ? ".rodata.sceModuleInfo" : ".rodata.other") +
                              std::string("\0.bss\0.rel.text\0.symtab\0.strtab\0.shstrtab\0", 43);
    std::uint32_t names_at = std::uint32_t(f.size());
    f.insert(f.end(), names.begin(), names.end());
    // Offsets into names, each the previous one plus that name's length and its zero:
    // .rodata.sceModuleInfo has 21 characters, so .bss starts at 7 + 22 = 29.
    std::uint32_t n_text = 1, n_info = 7, n_bss = n_info + 22, n_rel = n_bss + 5, n_sym = n_rel + 10, n_str = n_sym + 8,
                  n_shstr = n_str + 8;
    // Pads so that the section header table starts on a 4-byte boundary.
    while (f.size() % 4)
        f.push_back(0);
    std::uint32_t sh_at = std::uint32_t(f.size());
    // Columns follow Elf32_Shdr: name, type, flags, addr, offset, size, link, info, addralign,
    // entsize. .rel.text links to the symbol table (5) and applies to .text (1); it is present
    // with size 0 even when rels is empty.
    const std::uint32_t headers[8][10] = {
        {},
        {n_text, elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, link.vaddr, image_at, 16, 0, 0, 16, 0},
        {n_info, elf::SHT_PROGBITS, elf::SHF_ALLOC, link.vaddr + 0x10, image_at + 0x10, 0x40, 0, 0, 16, 0},
        {n_bss, elf::SHT_NOBITS, elf::SHF_ALLOC | elf::SHF_WRITE, link.vaddr + 0x50, image_at + 0x50, 16, 0, 0, 16, 0},
        {n_rel, elf::SHT_REL, 0x40, 0, rel_at, std::uint32_t(8 * link.rels.size()), 5, 1, 4, 8},
        {n_sym, elf::SHT_SYMTAB, 0, 0, sym_at, 64, 6, 1, 4, 16},
        {n_str, elf::SHT_STRTAB, 0, 0, str_at, std::uint32_t(strtab.size()), 0, 0, 1, 0},
        {n_shstr, elf::SHT_STRTAB, 0, 0, names_at, std::uint32_t(names.size()), 0, 0, 1, 0},
    };
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 10; ++k)
            put_u32(f, sh_at + 40 * i + 4 * k, headers[i][k]);
    }
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(ident, ident + 16, f.begin());
    // Fields of Elf32_Ehdr by byte offset: the program header follows directly at 52, there are 8
    // section headers of 40 bytes, and section 7 holds their names.
    mox::store_u16(f, 16, link.type);
    mox::store_u16(f, 18, elf::EM_MIPS);
    put_u32(f, 20, 1);
    put_u32(f, 24, link.entry);
    put_u32(f, 28, 52);
    put_u32(f, 32, sh_at);
    mox::store_u16(f, 40, 52);
    mox::store_u16(f, 42, 32);
    mox::store_u16(f, 44, 1);
    mox::store_u16(f, 46, 40);
    mox::store_u16(f, 48, 8);
    mox::store_u16(f, 50, 7);
    // The memory size exceeds the file size by 0x10, which is .bss.
    const std::uint32_t phdr[8] = {elf::PT_LOAD, image_at, link.vaddr, link.vaddr, 0x50, 0x60, 7, 16};
    for (int k = 0; k < 8; ++k)
        put_u32(f, 52 + 4 * k, phdr[k]);
    return f;
}

std::vector<std::uint8_t> convert(const Link& link) {
    return mox::make_relocatable_form(mox::ElfFile(build(link), "link0.elf"));
}

std::string conversion_error(const Link& link) {
    try {
        convert(link);
    } catch (const orvix::Error& e) {
        return e.what();
    }
    // Returned instead of failing here, so the caller's message check fails and shows that the
    // link was accepted.
    return "(accepted)";
}

// The pointer refers into exe.sections and lasts no longer than exe; a missing section gives null.
const orvix::SectionHeader* find(const orvix::PspExecutable& exe, const char* name) {
    for (const auto& s : exe.sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

TEST(RelocatableForm, LoaderRelocatesItLikeTheLinkAtTheBase) {
    Link link;
    link.rels = {{0, elf::R_MIPS_HI16, sym_target},
                 {4, elf::R_MIPS_LO16, sym_target},
                 {8, elf::R_MIPS_26, sym_target},
                 {12, elf::R_MIPS_32, sym_target}};
    orvix::PspExecutable prx(convert(link), "test.prx");
    EXPECT_EQ(prx.elf_type, 0xFFA0);
    ASSERT_EQ(prx.segments.size(), 1u);
    EXPECT_EQ(prx.segments[0].vaddr, 0u);
    EXPECT_EQ(prx.segments[0].filesz, 0x50u);
    EXPECT_EQ(prx.segments[0].memsz, 0x60u);
    EXPECT_EQ(prx.segments[0].paddr, prx.segments[0].offset + 0x10); // file offset of the module info

    const orvix::SectionHeader* rel = find(prx, ".rel.text");
    ASSERT_NE(rel, nullptr);
    EXPECT_EQ(rel->type, orvix::section_type_psp_reloc);
    EXPECT_EQ(rel->entsize, 8u);
    EXPECT_EQ(prx.sections[rel->info].name, ".text");
    ASSERT_NE(find(prx, ".rodata.sceModuleInfo"), nullptr);
    ASSERT_NE(find(prx, ".bss"), nullptr);

    orvix::GuestMemory memory(32u << 20);
    // Loading at 0x08804000 moves target from 0x10 to 0x08804010. Its low half 0x4010 is below
    // 0x8000, so the high half 0x0880 takes no carry; the jump field is 0x08804010 >> 2 =
    // 0x2201004.
    orvix::RelocationStats stats = prx.load_and_relocate(memory, mox::psp_load_base);
    EXPECT_EQ(stats.total, 4u);
    EXPECT_EQ(stats.invalid + stats.unsupported, 0u);
    EXPECT_EQ(memory.read32(0x08804000), 0x3C040880u); // %hi(0x08804010)
    EXPECT_EQ(memory.read32(0x08804004), 0x24844010u); // %lo(0x08804010)
    EXPECT_EQ(memory.read32(0x08804008), 0x0E201004u); // jal 0x08804010
    EXPECT_EQ(memory.read32(0x0880400C), 0x08804010u);
    EXPECT_EQ(prx.entry_point(mox::psp_load_base), 0x08804000u);
}

TEST(RelocatableForm, RelocationsThatNeedNoChangeAreDropped) {
    for (std::uint32_t type :
         {elf::R_MIPS_NONE, elf::R_MIPS_GPREL16, elf::R_MIPS_PC16, elf::R_MIPS_GPREL32, elf::R_MIPS_JALR}) {
        Link link;
        link.rels = {{8, type, sym_target}};
        orvix::PspExecutable prx(convert(link), "test.prx");
        // With its one relocation dropped, the section itself must be gone.
        EXPECT_EQ(find(prx, ".rel.text"), nullptr) << "type " << type;
    }
    // An absolute symbol keeps its value wherever the image lands.
    Link link;
    // Two relocations go in and one 8-byte entry must come out, the jump against target.
    link.rels = {{12, elf::R_MIPS_32, sym_absolute}, {8, elf::R_MIPS_26, sym_target}};
    orvix::PspExecutable prx(convert(link), "test.prx");
    const orvix::SectionHeader* rel = find(prx, ".rel.text");
    ASSERT_NE(rel, nullptr);
    ASSERT_EQ(rel->size, 8u);
    EXPECT_EQ(mox::load_u32(prx.bytes, rel->offset), 8u);
    EXPECT_EQ(mox::load_u32(prx.bytes, rel->offset + 4), 4u); // R_MIPS_26, segments 0
}

TEST(RelocatableForm, RefusesWhatItCannotExpress) {
    struct Case {
        const char* what;
        Link link;
        const char* message;
    };
    Link got16, undefined, moved, late_entry, relocatable, no_info, outside;
    got16.rels = {{0, 9, sym_target}};
    undefined.rels = {{12, elf::R_MIPS_32, sym_missing}};
    moved.vaddr = 0x08804000;
    late_entry.entry = 4;
    relocatable.type = elf::ET_REL;
    no_info.module_info = false;
    // A four-byte patch at 14 would reach 18, past the 16 bytes of .text.
    outside.rels = {{14, elf::R_MIPS_32, sym_target}};
    const Case cases[] = {
        {"GOT16", got16, "unsupported relocation type 9 (R_MIPS_GOT16) at 0x00000000 in .text"},
        {"undefined", undefined, "relocation against undefined symbol missing at 0x0000000C in .text"},
        {"not at 0", moved, "needs a link at address 0, this one starts at 0x08804000"},
        {"entry", late_entry, "entry 0x00000004 is not the start of the image"},
        {"object", relocatable, "not a linked executable"},
        {"module info", no_info, "no .rodata.sceModuleInfo section"},
        {"outside", outside, "relocation outside its section at 0x0000000E in .text"},
    };
    for (const Case& c : cases)
        EXPECT_THAT(conversion_error(c.link), HasSubstr(c.message)) << c.what;
    EXPECT_THAT(conversion_error(got16), HasSubstr("link0.elf: "));
}

// Only zero-filled sections in a segment that has no file bytes: its offset means nothing and may lie anywhere.
TEST(RelocatableForm, ASegmentWithoutFileBytesIsNotReadAtItsOffset) {
    std::vector<std::uint8_t> bytes = build(Link{});
    // Byte 32 of the ELF header is the section table's offset; byte 4 of each 40-byte entry is its
    // type.
    const std::uint32_t sections = mox::load_u32(bytes, 32);
    for (std::uint32_t i : {1u, 2u}) // .text and .rodata.sceModuleInfo
        mox::store_u32(bytes, sections + 40 * i + 4, elf::SHT_NOBITS);
    mox::store_u32(bytes, 52 + 4, 0x7FFFFFF0); // p_offset, far past the end
    mox::store_u32(bytes, 52 + 16, 0);         // p_filesz
    orvix::PspExecutable prx(mox::make_relocatable_form(mox::ElfFile(bytes, "link0.elf")), "test.prx");
    ASSERT_EQ(prx.segments.size(), 1u);
    EXPECT_EQ(prx.segments[0].filesz, 0u);
    EXPECT_EQ(prx.segments[0].memsz, 0x60u);
}

TEST(FixedForm, ChecksTheLinkAtTheLoadBase) {
    Link fixed;
    fixed.vaddr = mox::psp_load_base;
    fixed.entry = mox::psp_load_base;
    std::vector<std::uint8_t> bytes = build(fixed);
    // The fixed form is the input unchanged, and a .rel.text header with size 0 is not held
    // against it.
    EXPECT_EQ(mox::make_fixed_form(mox::ElfFile(bytes, "link.elf")), bytes);

    Link at_zero;
    EXPECT_THROW(mox::make_fixed_form(mox::ElfFile(build(at_zero), "link.elf")), orvix::Error);
    Link with_rel = fixed;
    // One real entry is enough to turn the accepted link into a refused one.
    with_rel.rels = {{0, elf::R_MIPS_32, sym_target}};
    try {
        mox::make_fixed_form(mox::ElfFile(build(with_rel), "link.elf"));
        ADD_FAILURE() << "accepted relocations";
    } catch (const orvix::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("keeps relocation section .rel.text"));
    }
}

} // namespace
