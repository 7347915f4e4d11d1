/*
 * Runs audit_instructions over built test programs: the bad one must yield its two faulting
 * instructions in order, the good ones nothing.
 */
#include "tools/psp-pack/elf_file.h"
#include "tools/psp-pack/instruction_audit.h"

#include <gtest/gtest.h>

namespace {

std::uint32_t symbol_value(const mox::ElfFile& file, const char* name) {
    for (const mox::ElfSymbol& s : file.symbols()) {
        if (s.name == name)
            return s.value;
    }
    // Fails the test but still returns, so the caller's remaining checks run.
    ADD_FAILURE() << "no symbol " << name;
    return 0;
}

TEST(InstructionAudit, ReportsTheSyscallAndTheMadd) {
    mox::ElfFile bad = mox::read_elf_file(BAD_ELF);
    auto findings = mox::audit_instructions(bad);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].word, 0x0000000Cu);
    EXPECT_EQ(findings[0].address, symbol_value(bad, "bad_syscall"));
    EXPECT_EQ(findings[0].fault_text, "syscall not lowered yet");
    EXPECT_EQ(findings[0].section, ".text");
    EXPECT_EQ(findings[1].word, 0x0085001Cu);
    EXPECT_EQ(findings[1].address, symbol_value(bad, "bad_madd"));
    EXPECT_EQ(findings[1].fault_text, "special? not lowered yet");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test; the
    // address that follows is left open.
    EXPECT_EQ(mox::describe(findings[0]).rfind("0x0000000C at 0x", 0), 0u);

    // The relocatable form names the same guest addresses.
    auto in_prx = mox::audit_instructions(mox::read_elf_file(BAD_PRX));
    ASSERT_EQ(in_prx.size(), 2u);
    EXPECT_EQ(in_prx[0].address, findings[0].address);
    EXPECT_EQ(in_prx[1].address, findings[1].address);
}

TEST(InstructionAudit, GoodProgramsHaveNoFaultingInstruction) {
    for (const char* path : {HELLO_ELF, HELLO_PRX, HELLO_CPP_ELF}) {
        // Each finding becomes its own failure with the program's path, so one run shows them all.
        for (const auto& f : mox::audit_instructions(mox::read_elf_file(path)))
            ADD_FAILURE() << path << ": " << mox::describe(f);
    }
}

} // namespace
