/*
 * Checks the steps from import list text to stub assembly: parse_import_list turns lines into
 * entries with a module, symbol and NID, select_imports narrows them to the symbols a program
 * uses, and write_module_assembly refuses unusable module names. Bad input is expected to throw
 * orvix::Error.
 */
#include "tools/psp-pack/import_list.h"
#include "tools/psp-pack/import_stubs.h"
#include "tools/psp-pack/sha1.h"

#include "base/error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;

TEST(ImportList, ReadsLinesWithAndWithoutNid) {
    auto list = mox::parse_import_list("# comment\n"
                                       "IoFileMgrForUser sceIoWrite\n"
                                       "\n"
                                       "  LoadExecForUser   sceKernelExitGame 0x05572a5f  # trailing comment\n"
                                       "sceNetAdhoc net_init 0xE1D621D7\r\n",
                                       "list.txt");
    // Five lines give three entries: the comment and the blank line are skipped, and the carriage
    // return does not spoil the last NID.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].module, "IoFileMgrForUser");
    EXPECT_EQ(list[0].symbol, "sceIoWrite");
    EXPECT_EQ(list[0].nid, 0x42EC03ACu); // from the name
    EXPECT_EQ(list[1].module, "LoadExecForUser");
    EXPECT_EQ(list[1].nid, 0x05572A5Fu);
    EXPECT_EQ(list[2].symbol, "net_init");
    EXPECT_EQ(list[2].nid, 0xE1D621D7u); // given, not the name's
}

TEST(ImportList, RejectsMalformedLinesWithTheirPlace) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Solo\n", "list.txt:1: expected \"Module symbol [NID]\""},
        {"A b 0x1 extra\n", "list.txt:1: expected"},
        {"\nA b 12345678\n", "list.txt:2: bad NID \"12345678\""},
        {"A b 0x123456789\n", "bad NID"},
        {"A b 0xZZ\n", "bad NID"},
        {"A 9lives\n", "bad symbol \"9lives\""},
        {"Mod-ule f\n", "bad module name"},
        {"A f\nB f\n", "list.txt:2: symbol f listed twice"},
        {"A f 0x10\nA g 0x10\n", "list.txt:2: A NID 0x00000010 already listed as f"},
    };
    for (const Case& c : cases) {
        try {
            mox::parse_import_list(c.text, "list.txt");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const orvix::Error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.text;
        }
    }
}

TEST(ImportList, SelectsTheUsedFunctionsByModuleInListOrder) {
    auto list = mox::parse_import_list("M1 a\nM2 b\nM1 c\nM1 d\nM3 e\n", "list.txt");
    // d is asked for before a, and memcpy is on no line: the result keeps list order, ignores the
    // unknown name and leaves out M3, which has nothing selected.
    auto modules = mox::select_imports(list, {"d", "a", "b", "memcpy"});
    ASSERT_EQ(modules.size(), 2u);
    EXPECT_EQ(modules[0].module, "M1");
    ASSERT_EQ(modules[0].functions.size(), 2u);
    EXPECT_EQ(modules[0].functions[0].symbol, "a");
    EXPECT_EQ(modules[0].functions[1].symbol, "d");
    EXPECT_EQ(modules[1].module, "M2");
    EXPECT_EQ(modules[1].functions.size(), 1u);
}

TEST(ImportList, ModuleNameMustFitTheModuleInfo) {
    // 27 characters pass and 28 do not, which pins the limit exactly.
    EXPECT_NO_THROW(mox::write_module_assembly(std::string(27, 'x'), {}));
    EXPECT_THROW(mox::write_module_assembly(std::string(28, 'x'), {}), orvix::Error);
    EXPECT_THROW(mox::write_module_assembly("", {}), orvix::Error);
    EXPECT_THROW(mox::write_module_assembly("a\"b", {}), orvix::Error);
}

} // namespace
