// psp-pack's ELF reader over the files it is handed (objects, links, modules), with what each command then reads:
// the symbols, the relocation records, the section contents, the two packaged forms (the relocatable one read back)
// and the instruction audit.
// Error is the expected end for bad input; each step runs on its own so that one refusal does not hide the others.
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "runtime/psp_executable.h"
#include "tools/psp-pack/elf_file.h"
#include "tools/psp-pack/import_stubs.h"
#include "tools/psp-pack/instruction_audit.h"
#include "tools/psp-pack/psp_forms.h"

#include <optional>
#include <vector>

namespace {

template <typename Step>
void attempt(Step step) {
    try {
        step();
    } catch (const orvix::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<mox::ElfFile> file;
    try {
        file.emplace(std::vector<std::uint8_t>(data, data + size), "fuzz.elf");
    } catch (const orvix::Error&) {
        return 0;
    }
    const mox::ElfFile& elf = *file;
    attempt([&] { (void)elf.symbols(); });
    for (const mox::ElfSection& section : elf.sections) {
        (void)elf.contents(section);
        if (section.type == mox::elf::SHT_REL) {
            attempt([&] { (void)elf.relocations(section); });
        }
    }
    attempt([&] { (void)mox::unresolved_symbols({elf}); });
    attempt([&] { (void)mox::audit_instructions(elf); });
    attempt([&] {
        // What psp-pack writes, the loader and psp-pack itself must read back.
        std::vector<std::uint8_t> module = mox::make_relocatable_form(elf);
        try {
            const mox::ElfFile reread(module, "packaged.prx");
            const orvix::PspExecutable loaded(std::move(module), "packaged.prx");
        } catch (const orvix::Error& e) {
            mox::fuzz::fault(std::string("the relocatable form does not read back: ") + e.what());
        }
    });
    attempt([&] { (void)mox::make_fixed_form(elf); });
    return 0;
}
