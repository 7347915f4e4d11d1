// The SDK's import table: every NID is the NID of the function's name, and the modules and their sizes are the
// game's 25 modules with 235 functions, in slot order.
#include "tools/psp-pack/sha1.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Row {
    const char* module;
    const char* name;
    std::uint32_t nid;
};

// Each PSP_IMPORT row of the included header expands to one initializer; the result and parameters
// arguments are dropped. A row's index is its slot number.
const Row table[] = {
#define PSP_IMPORT(module, name, nid, result, parameters) {#module, #name, nid},
#include "guest/sdk/include/psp_import_table.h"
#undef PSP_IMPORT
};

TEST(ImportTable, EveryNidIsTheSha1OfItsName) {
    // EXPECT rather than ASSERT, so one run lists all the rows that disagree.
    for (const Row& row : table)
        EXPECT_EQ(row.nid, mox::psp_nid(row.name)) << row.module << " " << row.name;
}

TEST(ImportTable, ModulesInSlotOrder) {
    const std::vector<std::pair<std::string, int>> expected = {
        {"IoFileMgrForUser", 20},
        {"LoadExecForUser", 2},
        {"ModuleMgrForUser", 7},
        {"StdioForUser", 3},
        {"SysMemUserForUser", 7},
        {"ThreadManForUser", 39},
        {"UtilsForUser", 6},
        {"sceSuspendForUser", 5},
        {"sceAudio", 9},
        {"sceSasCore", 19},
        {"sceAtrac3plus", 13},
        {"sceGe_user", 6},
        {"sceCtrl", 3},
        {"sceDisplay", 6},
        {"sceMpeg", 24},
        {"sceUmdUser", 8},
        {"sceUtility", 12},
        {"scePower", 3},
        {"sceNet", 4},
        {"sceNetAdhoc", 14},
        {"sceNetAdhocctl", 10},
        {"sceNetAdhocMatching", 9},
        {"sceRtc", 2},
        {"sceWlanDrv", 1},
        {"InterruptManager", 3},
    };
    std::vector<std::pair<std::string, int>> actual;
    // Counts runs of rows with the same module. A module whose rows were split by another would
    // show up twice and fail the comparison, so grouping is checked as well as size.
    for (const Row& row : table) {
        if (actual.empty() || actual.back().first != row.module)
            actual.push_back({row.module, 0});
        ++actual.back().second;
    }
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(std::size(table), 235u);

    // Names must be unique across the whole table, not just within a module; insert reports false
    // for a repeat.
    std::set<std::string> names;
    for (const Row& row : table)
        EXPECT_TRUE(names.insert(row.name).second) << row.name << " twice";
}

TEST(ImportTable, SlotsOfTheGame) {
    // A few rows by slot: the first, module boundaries and the last.
    EXPECT_EQ(table[0].nid, 0x3251EA56u);
    // The module sizes above give the positions: IoFileMgrForUser fills slots 0 to 19, so slot 20
    // opens LoadExecForUser; the first 19 modules hold 196 rows, so slot 196 opens sceNetAdhoc.
    EXPECT_EQ(table[3].nid, 0x42EC03ACu);
    EXPECT_EQ(table[20].nid, 0x05572A5Fu);
    EXPECT_EQ(table[40].nid, 0x446D8DE6u);
    EXPECT_EQ(table[196].nid, 0xE1D621D7u);
    EXPECT_EQ(table[234].nid, 0xFB8E22ECu);
}

} // namespace
