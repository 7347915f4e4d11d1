/*
 * Checks the table that gives imported system functions readable names. Rows are keyed by a string
 * made of the module and the NID, and a lookup builds on the same pair, so a NID means nothing
 * without its module. Each case fills a table of its own, which lets one of them overwrite a row
 * without affecting the others.
 */
#include "translation/nid_names.h"

#include <gtest/gtest.h>

#include <map>

namespace orvix {
namespace {

HleNameTable built() {
    HleNameTable table;
    build_hle_function_names(table);
    return table;
}

TEST(NidNames, EightyEightRowsInNineModules) {
    const HleNameTable table = built();
    EXPECT_EQ(table.size(), 88u);
    std::map<std::string, int> per_module;
    for (const auto& [key, row] : table) {
        // The key must agree with the row's own fields, or a lookup by module and NID would miss
        // it.
        EXPECT_EQ(key, format_hle_function_key(row.module, row.nid));
        ++per_module[row.module];
    }
    // Comparing whole maps also fails on a module that is missing or unexpected, and the nine
    // counts add up to 88.
    EXPECT_EQ(per_module, (std::map<std::string, int>{{"IoFileMgrForUser", 12},
                                                      {"SysMemUserForUser", 7},
                                                      {"ThreadManForUser", 30},
                                                      {"sceSuspendForUser", 6},
                                                      {"UtilsForUser", 13},
                                                      {"sceCtrl", 10},
                                                      {"sceGe_user", 3},
                                                      {"sceUmdUser", 6},
                                                      {"LoadExecForUser", 1}}));
}

TEST(NidNames, Lookups) {
    const HleNameTable table = built();
    EXPECT_EQ(find_hle_function_name(table, "ThreadManForUser", 0x446D8DE6), "sceKernelCreateThread");
    EXPECT_EQ(format_hle_function_key("sceCtrl", 0x02BAAD91), "sceCtrl:0x02BAAD91");
    EXPECT_EQ(find_hle_function_name(table, "sceCtrl", 0x02BAAD91), "sceCtrlGetSamplingCycle");
    EXPECT_EQ(find_hle_function_name(table, "IoFileMgrForUser", 0x109F50BC), "sceIoOpen");
    // Module names match by exact case, a known NID under another module is not found, and a
    // module without rows gives nullopt.
    EXPECT_EQ(find_hle_function_name(table, "threadmanforuser", 0x446D8DE6), std::nullopt);
    EXPECT_EQ(find_hle_function_name(table, "UtilsForUser", 0x446D8DE6), std::nullopt);
    EXPECT_EQ(find_hle_function_name(table, "sceNet", 0x39AF39A6), std::nullopt);
}

TEST(NidNames, ALaterRowReplacesAnEarlierOne) {
    HleNameTable table = built();
    add_hle_function_name(table, "ThreadManForUser", 0x446D8DE6, "renamed");
    EXPECT_EQ(table.size(), 88u);
    EXPECT_EQ(find_hle_function_name(table, "ThreadManForUser", 0x446D8DE6), "renamed");
    // Building again into a filled table writes over the rows already there, so the original name
    // returns.
    build_hle_function_names(table);
    EXPECT_EQ(find_hle_function_name(table, "ThreadManForUser", 0x446D8DE6), "sceKernelCreateThread");
}

} // namespace
} // namespace orvix
