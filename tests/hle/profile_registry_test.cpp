/*
 * Checks the two handler tables, profile_handlers() and sas_profile_handlers(), as plain data,
 * without calling a handler. It recomputes NIDs from names, counts entries by module, looks for
 * module and NID pairs that occur twice, and compares the names bound to hle_return_zero with a
 * fixed set. Adding or removing an entry therefore means changing the expected counts here, and
 * moving a function to or from hle_return_zero means changing the set.
 */
#include "hle/kernel/profile_handlers.h"
#include "hle/media/sas_registration.h"
#include "tools/psp-pack/sha1.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>

namespace mox {
namespace {

// Every NID is the first four bytes, little-endian, of SHA-1 of the function's name.
TEST(ProfileRegistry, EveryNidIsTheHashOfItsName) {
    for (const ProfileHandler& e : profile_handlers()) {
        EXPECT_EQ(psp_nid(e.name), e.nid) << e.module << "::" << e.name;
    }
    for (const ProfileHandler& e : sas_profile_handlers()) {
        EXPECT_EQ(psp_nid(e.name), e.nid) << e.module << "::" << e.name;
    }
}

// The per-module counts add up to the 168 checked below, so a new entry in the first table changes
// two expectations.
TEST(ProfileRegistry, PairsPerModuleAndNoDuplicates) {
    const std::map<std::string, std::size_t> expected = {
        {"ThreadManForUser", 48}, {"sceMpeg", 24},         {"sceAtrac3plus", 14},
        {"IoFileMgrForUser", 11}, {"sceAudio", 10},        {"sceUtility", 8},
        {"SysMemUserForUser", 7}, {"sceDisplay", 6},       {"sceGe_user", 6},
        {"sceSuspendForUser", 6}, {"sceUmdUser", 6},       {"UtilsForUser", 6},
        {"ModuleMgrForUser", 4},  {"InterruptManager", 3}, {"sceCtrl", 3},
        {"scePower", 2},          {"sceRtc", 2},           {"LoadExecForUser", 1},
        {"sceWlanDrv", 1},
    };
    std::map<std::string, std::size_t> counted;
    // Shared by both loops, so a pair present in both tables fails as well as one repeated within
    // a table; emplace reports false for a pair already there.
    std::set<std::pair<std::string, std::uint32_t>> pairs;
    for (const ProfileHandler& e : profile_handlers()) {
        counted[e.module] += 1;
        EXPECT_TRUE(pairs.emplace(e.module, e.nid).second) << e.name;
    }
    EXPECT_EQ(profile_handlers().size(), 168u);
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(sas_profile_handlers().size(), 21u);
    for (const ProfileHandler& e : sas_profile_handlers()) {
        EXPECT_TRUE(pairs.emplace(e.module, e.nid).second) << e.name;
    }
}

TEST(ProfileRegistry, TheTwentyReturnZeroFunctions) {
    // Comparing whole sets fails in both directions: for a function that gained a real handler and
    // for one that lost it.
    std::set<std::string> zero;
    for (const ProfileHandler& e : profile_handlers()) {
        if (e.handler == &hle_return_zero)
            zero.insert(e.name);
    }
    const std::set<std::string> expected = {
        "sceKernelSetCompiledSdkVersion",
        "sceKernelSetCompilerVersion",
        "sceKernelPrintf",
        "sceKernelReferThreadProfiler",
        "sceKernelReferGlobalProfiler",
        "sceIoChangeAsyncPriority",
        "sceKernelRegisterExitCallback",
        "sceKernelPowerTick",
        "sceKernelSetGPO",
        "sceKernelDcacheWritebackAll",
        "sceKernelDcacheWritebackInvalidateAll",
        "sceUtilityUnloadNetModule",
        "sceMpegInit",
        "sceMpegFinish",
        "scePowerRegisterCallback",
        "scePowerUnregisterCallback",
        "sceUmdRegisterUMDCallBack",
        "sceUmdUnRegisterUMDCallBack",
        "sceUmdWaitDriveStat",
        "sceWlanGetSwitchState",
    };
    EXPECT_EQ(zero, expected);
}

} // namespace
} // namespace mox
