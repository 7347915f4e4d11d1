// Every scalar instruction the table lowers (control transfers included) occurs in at least one of the guest test
// programs whose results the suite checks, so that a fault in its lowering has a test to fail.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/psp-pack/elf_file.h"
#include "translation/translator/scalar_instructions.h"

namespace {

std::vector<std::string> program_paths() {
    std::vector<std::string> paths;
    std::istringstream in(GUEST_TEST_PROGRAMS);
    for (std::string path; std::getline(in, path, ';');) {
        paths.push_back(path);
    }
    return paths;
}

TEST(ScalarCoverage, EveryLoweredInstructionOccursInAGuestTestProgram) {
    std::map<const orvix::ScalarInstruction*, unsigned> occurrences;
    const std::vector<std::string> paths = program_paths();
    ASSERT_FALSE(paths.empty());
    for (const std::string& path : paths) {
        const mox::ElfFile elf = mox::read_elf_file(path);
        for (const mox::ElfSection& s : elf.sections) {
            if (s.type != mox::elf::SHT_PROGBITS || !(s.flags & mox::elf::SHF_EXECINSTR)) {
                continue;
            }
            const auto code = elf.contents(s);
            for (std::size_t at = 0; at + 4 <= code.size(); at += 4) {
                ++occurrences[&orvix::scalar_instruction(mox::load_u32(code, at))];
            }
        }
    }
    std::string missing;
    for (const orvix::ScalarInstruction& insn : orvix::scalar_instructions()) {
        if (insn.lowered() && occurrences[&insn] == 0) {
            std::ostringstream row;
            row << " " << insn.name << " (match 0x" << std::hex << insn.match << ", mask 0x" << insn.mask << ")";
            missing += row.str();
        }
    }
    EXPECT_EQ(missing, "") << "lowered instructions that no guest test program contains";
}

} // namespace
