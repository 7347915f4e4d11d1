// Each guest program is packaged twice from the same objects. The loader, relocating the .prx at 0x08804000, must
// produce the .elf's image exactly; the module info, export entry and import entries must describe the program.
#include "runtime/guest_memory.h"
#include "runtime/psp_executable.h"
#include "tools/psp-pack/elf_file.h"
#include "tools/psp-pack/sha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks a packaged guest module against the same program linked at a fixed address. The table of
// programs feeds two parameterised tests, which run once per entry. The first loads both forms at
// base into separate memories, compares them word by word and checks the relocation counts. The
// second loads the relocatable form, finds its module info in guest memory and follows the
// pointers there to the export table, the import entries and the stubs. Expected addresses come
// from the .prx section headers, which need base added, or from the symbols of the linked file,
// which already include it.
constexpr std::uint32_t base = 0x08804000;
constexpr std::uint32_t ram_size = 32u << 20;

struct Program {
    const char* module;
    const char* prx;
    const char* elf;
    // per imported module, in table order: its name and its functions in stub order
    std::vector<std::pair<const char*, std::vector<const char*>>> imports;
};

const Program programs[] = {
    {"hello", HELLO_PRX, HELLO_ELF, {{"IoFileMgrForUser", {"sceIoWrite", "sceIoClose", "sceIoOpen"}}}},
    {"hello_cpp", HELLO_CPP_PRX, HELLO_CPP_ELF, {{"IoFileMgrForUser", {"sceIoWrite", "sceIoClose", "sceIoOpen"}}}},
    {"no_imports", NO_IMPORTS_PRX, NO_IMPORTS_ELF, {}},
    {"multi_import",
     MULTI_IMPORT_PRX,
     MULTI_IMPORT_ELF,
     {{"IoFileMgrForUser", {"sceIoClose", "sceIoOpen"}},
      {"ThreadManForUser", {"sceKernelDelayThread", "sceKernelGetSystemTimeLow"}},
      {"sceDisplay", {"sceDisplayWaitVblank", "sceDisplayWaitVblankStart"}}}},
};

// GoogleTest finds this by argument-dependent lookup and names the module in failure messages
// instead of dumping the bytes of the struct.
void PrintTo(const Program& p, std::ostream* os) { *os << p.module; }

// Returns the value of the first symbol with that name. A missing symbol is a non-fatal failure
// with value 0, so the calling test goes on and reports its other mismatches.
std::uint32_t symbol_value(const mox::ElfFile& file, const std::string& name) {
    for (const mox::ElfSymbol& s : file.symbols()) {
        if (s.name == name)
            return s.value;
    }
    ADD_FAILURE() << "no symbol " << name << " in " << file.path;
    return 0;
}

// The result refers into exe.sections, so exe must outlive it. There is nothing to refer to when
// the name is missing, hence the exception, which GoogleTest reports as a failure of the running
// test.
const orvix::SectionHeader& section(const orvix::PspExecutable& exe, const std::string& name) {
    for (const orvix::SectionHeader& s : exe.sections) {
        if (s.name == name)
            return s;
    }
    throw std::runtime_error("no section " + name + " in " + exe.path);
}

// Reads bytes up to the first zero, so the address must point at a terminated string.
std::string guest_string(const orvix::GuestMemory& memory, std::uint32_t address) {
    std::string s;
    for (std::uint32_t c; (c = memory.read8(address)) != 0; ++address)
        s.push_back(char(c));
    return s;
}

class ProgramImage : public testing::TestWithParam<Program> {};

TEST_P(ProgramImage, RelocatedModuleEqualsFixedImage) {
    const Program& p = GetParam();
    orvix::PspExecutable prx = orvix::read_psp_executable(p.prx);
    orvix::PspExecutable elf = orvix::read_psp_executable(p.elf);
    ASSERT_EQ(prx.elf_type, 0xFFA0);
    ASSERT_EQ(elf.elf_type, 2);
    // With exactly one segment on each side, comparing that segment's memsz bytes covers the whole
    // image.
    ASSERT_EQ(prx.segments.size(), 1u);
    ASSERT_EQ(elf.segments.size(), 1u);
    EXPECT_EQ(prx.segments[0].memsz, elf.segments[0].memsz);

    orvix::GuestMemory relocated(ram_size), fixed(ram_size);
    orvix::RelocationStats stats = prx.load_and_relocate(relocated, base);
    orvix::RelocationStats none = elf.load_and_relocate(fixed, base);
    // The fixed file must bring no relocations of its own; otherwise the reference would also be a
    // product of the loader under test.
    EXPECT_EQ(none.total, 0u);

    const std::uint32_t size = elf.segments[0].memsz;
    std::uint32_t differing = 0;
    // Running to memsz rather than the file size includes the zero-filled tail. A size that is no
    // multiple of 4 still gets its last bytes compared: 10 bytes give the words at 0, 4 and 8.
    for (std::uint32_t off = 0; off < size; off += 4) {
        if (relocated.read32(base + off) != fixed.read32(base + off)) {
            // The counter takes in each differing word, but details are printed for the first
            // five, so a wholly misplaced image does not flood the log.
            if (++differing <= 5) {
                ADD_FAILURE() << p.module << ": word at 0x" << std::hex << base + off << " is 0x"
                              << relocated.read32(base + off) << " relocated, 0x" << fixed.read32(base + off)
                              << " fixed";
            }
        }
    }
    EXPECT_EQ(differing, 0u) << p.module;

    // Every record in the module's relocation sections is applied.
    std::uint32_t records = 0;
    for (const orvix::SectionHeader& s : prx.sections) {
        // A record is 8 bytes, an offset word and an info word, so a section of 80 bytes adds 10.
        if (s.type == orvix::section_type_psp_reloc)
            records += s.size / 8;
    }
    EXPECT_EQ(stats.total, records);
    EXPECT_EQ(stats.r32 + stats.r26 + stats.hi16 + stats.lo16, stats.total);
    EXPECT_EQ(stats.unsupported, 0u);
    EXPECT_EQ(stats.invalid, 0u);
    EXPECT_GE(stats.r32, 5u); // at least gp and the four table limits of the module info
    // Each kind has to occur at least once, or the image comparison would say nothing about how
    // that kind is relocated.
    EXPECT_GT(stats.r26, 0u);
    EXPECT_GT(stats.hi16, 0u);
    EXPECT_GT(stats.lo16, 0u);

    EXPECT_EQ(prx.entry_point(base), base);
    EXPECT_EQ(elf.entry_point(base), base);
}

TEST_P(ProgramImage, ModuleInfoExportsAndImports) {
    const Program& p = GetParam();
    orvix::PspExecutable prx = orvix::read_psp_executable(p.prx);
    orvix::GuestMemory memory(ram_size);
    prx.load_and_relocate(memory, base);
    std::optional<orvix::ModuleInfo> info = prx.find_module_info(memory, base);
    // Fatal, because the checks below dereference info.
    ASSERT_TRUE(info.has_value());

    mox::ElfFile linked = mox::read_elf_file(p.elf);
    EXPECT_EQ(info->name, p.module);
    EXPECT_EQ(info->attributes, 0);
    EXPECT_EQ(info->address, base + section(prx, ".rodata.sceModuleInfo").addr);
    EXPECT_EQ(info->address % 16, 0u);
    EXPECT_EQ(info->gp, symbol_value(linked, "_gp"));
    EXPECT_EQ(info->gp % 16, 0x7FF0u % 16);

    // The export entry: module_start is _start, module_info the record itself.
    const orvix::SectionHeader& ent = section(prx, ".lib.ent");
    EXPECT_EQ(info->ent_top, base + ent.addr);
    // One entry of 16 bytes. Its length byte at offset 8 counts words, hence 4; the bytes after it
    // hold one variable and one function.
    EXPECT_EQ(info->ent_end, info->ent_top + 16);
    EXPECT_EQ(memory.read32(info->ent_top), 0u);
    EXPECT_EQ(memory.read16(info->ent_top + 6), 0x8000u);
    EXPECT_EQ(memory.read8(info->ent_top + 8), 4u);
    EXPECT_EQ(memory.read8(info->ent_top + 9), 1u);
    EXPECT_EQ(memory.read16(info->ent_top + 10), 1u);
    // The table lists the two NIDs first and then the two addresses in the same order, so the
    // address for NID i is at table + 4 * (2 + i).
    std::uint32_t table = memory.read32(info->ent_top + 12);
    EXPECT_EQ(memory.read32(table), 0xD632ACDBu);
    EXPECT_EQ(memory.read32(table + 4), 0xF01D73A7u);
    EXPECT_EQ(memory.read32(table + 8), base);
    EXPECT_EQ(memory.read32(table + 12), info->address);

    // One import entry per module; each stub is jr ra; nop with the NID of its name, the stubs of all modules
    // one block in entry order.
    ASSERT_EQ(info->stub_end - info->stub_top, 20u * p.imports.size());
    // Leaving here keeps section() from throwing over stub sections that a program without imports
    // need not have.
    if (p.imports.empty())
        return;
    const orvix::SectionHeader& stubs = section(prx, ".sceStub.text");
    EXPECT_EQ(info->stub_top, base + section(prx, ".lib.stub").addr);
    // Where the next module's stubs must begin. For multi_import, with two functions per module at
    // 8 bytes each, the blocks start at offsets 0, 16 and 32 and the section must end at 48.
    std::uint32_t next_stub = base + stubs.addr;
    for (std::size_t m = 0; m < p.imports.size(); ++m) {
        const auto& [module, functions] = p.imports[m];
        std::uint32_t entry = info->stub_top + 20 * std::uint32_t(m);
        EXPECT_EQ(guest_string(memory, memory.read32(entry)), module);
        EXPECT_EQ(memory.read16(entry + 4), 0u);
        EXPECT_EQ(memory.read16(entry + 6), 0x4001u);
        EXPECT_EQ(memory.read8(entry + 8), 5u);
        EXPECT_EQ(memory.read8(entry + 9), 0u);
        // Fatal, because the inner loop walks the NID table and the stubs by the expected number
        // of functions.
        ASSERT_EQ(memory.read16(entry + 10), functions.size()) << module;
        std::uint32_t nids = memory.read32(entry + 12), first_stub = memory.read32(entry + 16);
        EXPECT_EQ(first_stub, next_stub) << module;
        for (std::size_t i = 0; i < functions.size(); ++i) {
            EXPECT_EQ(memory.read32(nids + 4 * std::uint32_t(i)), mox::psp_nid(functions[i])) << functions[i];
            std::uint32_t stub = first_stub + 8 * std::uint32_t(i);
            EXPECT_EQ(memory.read32(stub), 0x03E00008u) << functions[i];
            EXPECT_EQ(memory.read32(stub + 4), 0u) << functions[i];
            // The linked file resolves a call to the function's symbol, so that symbol has to sit
            // on the stub itself.
            EXPECT_EQ(stub, symbol_value(linked, functions[i]));
        }
        next_stub += 8 * std::uint32_t(functions.size());
    }
    // Nothing may follow the last stub, neither padding nor a stub that no entry covers.
    EXPECT_EQ(next_stub, base + stubs.addr + stubs.size);
}

INSTANTIATE_TEST_SUITE_P(Guest, ProgramImage, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<Program>& info) { return std::string(info.param.module); });

} // namespace
