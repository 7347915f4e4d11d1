/*
 * Walks the loaded executable sections of a program word by word, asks the translator's classifier
 * about each word and records the ones classed as Fault. describe turns one such record into a
 * line of text.
 */
#include "tools/psp-pack/instruction_audit.h"

#include "base/format_hex.h"
#include "tools/psp-pack/psp_forms.h"
#include "translation/translator/classify.h"

namespace mox {

std::vector<AuditFinding> audit_instructions(const ElfFile& program) {
    // Section addresses of a relocatable module count from 0, so 0x10 is reported as 0x08804010;
    // other programs already hold their final addresses.
    std::uint32_t base = program.type == elf::ET_PSP_PRX ? psp_load_base : 0;
    std::vector<AuditFinding> findings;
    for (const ElfSection& s : program.sections) {
        if (s.type != elf::SHT_PROGBITS || !(s.flags & elf::SHF_ALLOC) || !(s.flags & elf::SHF_EXECINSTR))
            continue;
        auto code = program.contents(s);
        // One to three bytes left over at the end form no word and are not examined.
        for (std::size_t at = 0; at + 4 <= code.size(); at += 4) {
            std::uint32_t word = load_u32(code, at);
            orvix::InstructionInfo info = orvix::classify_instruction(word);
            if (info.cls != orvix::InstructionClass::Fault)
                continue;
            // fault_text may be null, and a std::string must not be built from a null pointer.
            findings.push_back({base + s.addr + std::uint32_t(at), word, info.mnemonic,
                                info.fault_text ? info.fault_text : "", s.name});
        }
    }
    return findings;
}

std::string describe(const AuditFinding& f) {
    return orvix::format_hex32(f.word) + " at " + orvix::format_hex32(f.address) + " in " + f.section + ": " +
           f.mnemonic + " (" + f.fault_text + ")";
}

} // namespace mox
