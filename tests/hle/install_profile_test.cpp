/*
 * Checks what install_profile leaves behind: the boot thread and its stack, the kernel's counters
 * and tables, the time slice settings, the hooks and the registered handlers. Each test builds a
 * fresh harness, installs the profile and reads the result from the runtime, from guest memory or
 * from the global kernel state. That state outlives a harness, so some tests dirty it on purpose
 * before an install to see it reset. Environment switches have to be set before install_profile
 * runs, because it reads them then. The last tests send calls through the dispatcher, which covers
 * the registration as well as the handlers.
 */
#include "hle/kernel/install_profile.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/profile_handlers.h"
#include "hle/kernel/time_tick.h"
#include "hle/media/sas_registration.h"
#include "runtime/hle_dispatch.h"
#include "runtime/time_slice.h"
#include "shell/pc_profile.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace mox::test {
namespace {

using orvix::AllegrexContext;
using orvix::Runtime;
using orvix::test::RuntimeHarness;
using orvix::test::ScopedEnv;
namespace reg = orvix::reg;

TEST(InstallProfile, BootThreadStackAndRegisters) {
    ScopedEnv tick("ORVIX_TIME_TICK_DISPATCHES", std::nullopt);
    RuntimeHarness h;
    // The address lies between the stack's bottom 0x09FF0000 and its top 0x0A000000, so the sweep
    // at the end of the test would find this value if the install did not clear the stack.
    h.rt().memory.write32(0x09FF1234, 0x12345678); // stale bytes in the boot stack are cleared
    install_profile(h.rt(), 0x08912345);

    const ThreadRecord& boot = kernel.threads.at(0);
    EXPECT_EQ(kernel.threads.size(), 1u);
    EXPECT_EQ(boot.name, "module_start");
    EXPECT_EQ(boot.priority, 0x20u);
    EXPECT_EQ(boot.state, ThreadState::Running);
    EXPECT_EQ(boot.stack_size, 0x10000u);
    // The stack takes the last 64 KiB of RAM: 0x0A000000 less 0x10000 is 0x09FF0000. The first
    // stack pointer lies 0x100 below the top, and those 256 bytes hold the words checked further
    // down.
    EXPECT_EQ(boot.stack_top, 0x0A000000u);
    EXPECT_EQ(boot.stack_bottom, 0x09FF0000u);
    EXPECT_EQ(boot.initial_sp, 0x09FFFF00u);
    EXPECT_EQ(kernel.current_uid, 0u);
    EXPECT_EQ(kernel.stack_low, 0x09FF0000u);
    EXPECT_TRUE(kernel.ready_queue.empty());

    const AllegrexContext& live = h.ctx();
    EXPECT_EQ(live.gpr[reg::sp], 0x09FFFF00u);
    EXPECT_EQ(live.gpr[reg::k0], 0x09FFFF00u);
    // 0xE4 is 11 10 01 00 in binary, four two-bit selectors that pick lanes 3, 2, 1 and 0, so each
    // lane reads itself.
    EXPECT_EQ(live.vfpu_ctrl[0], 0xE4u); // neutral source prefixes, no destination prefix
    EXPECT_EQ(live.vfpu_ctrl[1], 0xE4u);
    EXPECT_EQ(live.vfpu_ctrl[2], 0u);

    const orvix::GuestMemory& m = h.rt().memory;
    // This word, 0xC8 above the initial stack pointer, holds the lowest address of the stack; the
    // last two words of the stack are all ones.
    EXPECT_EQ(m.read32(0x09FFFFC8), 0x09FF0000u);
    EXPECT_EQ(m.read32(0x09FFFFF8), 0xFFFFFFFFu);
    EXPECT_EQ(m.read32(0x09FFFFFC), 0xFFFFFFFFu);
    // Walks all 16384 words of the stack and skips the three checked above. ASSERT ends the test
    // at the first wrong word, where EXPECT could print thousands of failures.
    for (std::uint32_t a = 0x09FF0000; a < 0x0A000000; a += 4) {
        if (a == 0x09FFFFC8 || a == 0x09FFFFF8 || a == 0x09FFFFFC)
            continue;
        ASSERT_EQ(m.read32(a), 0u) << orvix::format_hex32(a);
    }
}

TEST(InstallProfile, CountersClockAndHeap) {
    RuntimeHarness h;
    // Values that differ from the expected ones, so the checks below prove a reset and not just
    // untouched defaults.
    kernel.next_semaphore_uid = 900;
    kernel.clock.time_us = 1234;
    kernel.clock.vblank_count = 5;
    kernel.display.framebuffer_address = 0x04000000;
    install_profile(h.rt(), 0x08912345);
    // Thread uids start at 1, after the boot thread's 0. The other kernel objects start at
    // multiples of 256, each kind at its own base, so the first uids of two kinds never coincide.
    EXPECT_EQ(kernel.next_thread_uid, 1u);
    EXPECT_EQ(kernel.next_partition_uid, 256u);
    EXPECT_EQ(kernel.next_callback_uid, 512u);
    EXPECT_EQ(kernel.next_semaphore_uid, 768u);
    EXPECT_EQ(kernel.next_module_uid, 1024u);
    EXPECT_EQ(kernel.next_fpl_uid, 1280u);
    EXPECT_EQ(kernel.next_event_flag_uid, 1536u);
    EXPECT_EQ(kernel.next_ge_callback_id, 1792u);
    EXPECT_EQ(kernel.next_ge_list_id, 1u);
    EXPECT_EQ(kernel.ready_seq, 1u);
    EXPECT_EQ(kernel.delay_seq, 1u);
    EXPECT_EQ(kernel.clock.time_us, 0u);
    EXPECT_EQ(kernel.clock.vblank_count, 0u);
    EXPECT_EQ(kernel.clock.next_vblank_us, 0u);
    EXPECT_EQ(kernel.display.width, 480u);
    EXPECT_EQ(kernel.display.height, 272u);
    EXPECT_EQ(kernel.display.stride, 512u);
    EXPECT_EQ(kernel.display.framebuffer_address, 0u);
    // Descriptors 0 to 2 are not handed out, so the first file or directory a game opens gets 3.
    EXPECT_EQ(kernel.io_state->next_fd, 3u);
    EXPECT_EQ(kernel.io_state->next_sector, 32u);
    // The heap starts at the end address rounded up to a multiple of 256: 0x08912345 becomes
    // 0x08912400.
    EXPECT_EQ(kernel.heap_top, 0x08912400u);

    // An aligned address must stay as it is; rounding that always added a step would give
    // 0x08912500.
    install_profile(h.rt(), 0x08912400); // already a multiple of 256
    EXPECT_EQ(kernel.heap_top, 0x08912400u);
}

TEST(InstallProfile, ASecondResetDiscardsTheRunButKeepsSpeedAndHandOffTables) {
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    // One entry is planted in each table that a run fills, then the second install has to remove
    // it. Thread 7 stands for any thread other than the boot thread, which is why a size of 1 is
    // expected afterwards.
    kernel.threads[7] = ThreadRecord{};
    kernel.ready_queue.push_back(ReadyEntry{7, {}, 1});
    kernel.thread_frames[7].push_back(ThreadFrame{});
    kernel.pending_ge_callbacks[7].push_back(PendingGeCallback{});
    kernel.semaphores[768] = SemaphoreRecord{};
    kernel.event_flags[1536] = EventFlagRecord{};
    kernel.callbacks[512] = CallbackRecord{};
    kernel.sub_intr_handlers[sub_intr_key(30, 15)] = SubIntrHandler{};
    // This table and the hand-off table below are the two that must survive, so their planted
    // values are read back at the end.
    kernel.realtime_speed_table[7] = 99;
    kernel.io_handoffs[7] = IoHandoffEntry{1, 2};
    kernel.atrac_slots[2].in_use = true;
    install_profile(h.rt(), 0x08900000);
    EXPECT_EQ(kernel.threads.size(), 1u);
    EXPECT_TRUE(kernel.ready_queue.empty());
    EXPECT_TRUE(kernel.thread_frames.empty());
    EXPECT_TRUE(kernel.pending_ge_callbacks.empty());
    EXPECT_TRUE(kernel.semaphores.empty());
    EXPECT_TRUE(kernel.event_flags.empty());
    EXPECT_TRUE(kernel.callbacks.empty());
    EXPECT_TRUE(kernel.sub_intr_handlers.empty());
    EXPECT_FALSE(kernel.atrac_slots[2].in_use);
    // The reset gives the slot back unused but still with a decoder, so code that takes a slot
    // after a reset can rely on the pointer.
    EXPECT_NE(kernel.atrac_slots[2].decoder, nullptr);
    EXPECT_EQ(kernel.realtime_speed_table.at(7), 99u);
    EXPECT_EQ(kernel.io_handoffs.at(7).release_pc, 2u);
}

TEST(InstallProfile, PseudoReturnsAreRegisteredByAddress) {
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    // Looked up by guest address, so control that arrives at address 0 or 4 finds a registered
    // function. ASSERT is needed here because the next checks dereference the result.
    ASSERT_NE(h.rt().find_function(0), nullptr);
    ASSERT_NE(h.rt().find_function(4), nullptr);
    EXPECT_EQ(h.rt().find_function(0)->name, "psp_thread_return");
    EXPECT_EQ(h.rt().find_function(4)->name, "psp_callback_return");
}

// One setting of the tick variable, where nullopt means unset, and the slice it must give.
struct TickCase {
    std::optional<std::string> env;
    std::uint64_t length;
    // A quarter of the slice length, but never below 1: 1024 gives 256, 8 gives 2, and 2 gives 0,
    // which is raised to 1.
    std::uint64_t increment_us;
    // False for a length of 0: no callback is installed then, while the increment still reads 1.
    bool installed;
};

TEST(InstallProfile, TimeSliceFromTheEnvironment) {
    // The text is read with the usual C prefixes, so 0x100 is 256 and 010 is octal, 8 and not 10.
    // Text that is no number ends up like 0, with the tick off, and not at the default of 256.
    const TickCase cases[] = {
        {std::nullopt, 256, 64, true},         {std::string("1024"), 1024, 256, true}, {std::string("2"), 2, 1, true},
        {std::string("0x100"), 256, 64, true}, {std::string("010"), 8, 2, true},       {std::string("0"), 0, 1, false},
        {std::string("fast"), 0, 1, false}, // not a number: no tick, no message
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.env.value_or("(unset)"));
        // Set before the install, which reads it, and restored at the end of each pass so that one
        // case cannot leak into the next.
        ScopedEnv tick("ORVIX_TIME_TICK_DISPATCHES", c.env);
        RuntimeHarness h;
        install_profile(h.rt(), 0x08900000);
        EXPECT_EQ(orvix::time_slice_length, c.length);
        EXPECT_EQ(kernel.clock.tick_increment_us, c.increment_us);
        EXPECT_EQ(orvix::time_slice_callback, c.installed ? &time_tick_hook : nullptr);
        EXPECT_EQ(orvix::chain_hook, nullptr);
    }
}

TEST(InstallProfile, PcProfileInstallsTheChainHook) {
    ScopedEnv profile("MOX_PC_PROFILE", std::string("0")); // present is on, whatever the value
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    EXPECT_EQ(orvix::chain_hook, &pc_profile_hook);
    // The install turns chaining off together with setting the hook, so both have to be checked.
    EXPECT_EQ(orvix::chaining_disabled, 1);
}

TEST(InstallProfile, EmptyTickSwitchKeepsTheDefault) {
    // Some platforms treat setting a variable to an empty string as removing it. The case cannot
    // be set up there, so the test is skipped and does not pass for the wrong reason.
    if (!orvix::test::empty_env_values_supported())
        GTEST_SKIP() << "empty environment values are dropped here";
    ScopedEnv tick("ORVIX_TIME_TICK_DISPATCHES", std::string());
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    // An empty value counts as unset and keeps 256 and 64, unlike 0 or a word, which turn the tick
    // off.
    EXPECT_EQ(orvix::time_slice_length, 256u);
    EXPECT_EQ(kernel.clock.tick_increment_us, 64u);
}

// The 189 (module, NID) pairs that the runtime answers after install_profile, written out here rather than taken from
// the table they are registered from, and nothing else: each registered once, under the handler its entry names.
TEST(InstallProfile, EveryPairIsRegisteredOnce) {
    const std::map<std::string, std::set<std::uint32_t>> expected = {
        {"SysMemUserForUser", {0xA291F107, 0x237DBD4F, 0x9D9A5BA1, 0xB6D61D02, 0x7591C7DB, 0xF77D77CB, 0x13A5ABEF}},
        {"ThreadManForUser",
         {0x446D8DE6, 0xF475845D, 0x809CE29B, 0x383F7BCC, 0x9FA03CD3, 0x9944F31F, 0x75156E8F, 0x293B45B8,
          0x71BC9871, 0xEA748E31, 0x9ACE131E, 0x82826F70, 0xD59EAD2F, 0xFCCFAD26, 0xAA73C935, 0x278C0DF5,
          0xCEADEB47, 0x68DA9E36, 0x110DEC9A, 0xC8CD158C, 0xBA6B92E2, 0xE1619D7C, 0xDB738F35, 0x82BC5777,
          0x369ED59D, 0x64D4540E, 0x8218B4DD, 0xE81CAF8F, 0xEDBA5844, 0x349D6D6C, 0xD6DA4BA1, 0x28B6489C,
          0x3F53E640, 0x4E3A1105, 0x6D212BAC, 0x58B1F937, 0x55C20A00, 0xEF9E4C70, 0x1FB15A32, 0x812346E4,
          0x402FCF22, 0x328C546A, 0x30FD48F0, 0xC07BB470, 0xD979E9BF, 0x623AE665, 0xF6414A71, 0xED1410E0}},
        {"IoFileMgrForUser",
         {0x54F5FB11, 0x109F50BC, 0x810C4BC3, 0x6A638D83, 0x42EC03AC, 0x27EB27B8, 0xACE946E8, 0xB29DDF9C, 0xE3EB004C,
          0xEB092469, 0xB293727F}},
        {"LoadExecForUser", {0x4AC57943}},
        {"sceCtrl", {0x6A2774F3, 0x1F4011E6, 0x1F803938}},
        {"sceDisplay", {0x0E20F177, 0x289D82FE, 0x4D4E10EC, 0x9C6EAAD7, 0x36CDFADE, 0x984C27E7}},
        {"sceGe_user", {0x1F6752AD, 0xE47E40E4, 0xAB49E76A, 0xB287BD61, 0xA4FC06A4, 0x05DB22CE}},
        {"sceSuspendForUser", {0x3E0271D3, 0xA14F40B2, 0xA569E425, 0xEADB1BD7, 0x3AEE7261, 0x090CCB3F}},
        {"UtilsForUser", {0x6AD345D7, 0x79D1C3FA, 0xB435DEC5, 0x27CC57F0, 0x71EC4271, 0x91E4F6A7}},
        {"sceUtility",
         {0x50C4CD57, 0xD4B95FFB, 0x8874DBE0, 0x9790B33C, 0xA5DA2406, 0x34B78343, 0x1579A159, 0x64D50C56}},
        {"InterruptManager", {0xCA04A2B9, 0xD61E6961, 0xFB8E22EC}},
        {"sceMpeg", {0x682A619B, 0x874624D6, 0xD7A29F46, 0xC132E22F, 0x37295ED8, 0xD8C5F121, 0x21FF80E4, 0x611E9E11,
                     0x13407F13, 0x606A4649, 0x42560F23, 0x591A4AA2, 0xA780CF7E, 0xCEB870B1, 0xF8DCB679, 0x167AFD9E,
                     0xFE246728, 0xE1CE83A7, 0x707B7629, 0x0E3C2E9D, 0x740FCCD1, 0xB240A59E, 0xB5F6DC87, 0x800C44DF}},
        {"sceAtrac3plus",
         {0x0FAE370E, 0x61EB33F5, 0x5D268707, 0x7DB31251, 0x6A8C3CD5, 0x9AE849A7, 0xA554A158, 0xA2BBA8BE, 0xFAA4F89B,
          0x868120B5, 0xE88F759B, 0xCA3CA3D2, 0x2DD3E298, 0x644E5607}},
        {"sceAudio",
         {0x5EC81C55, 0x6FC46853, 0xB011922F, 0xCB2E439E, 0x95FD0C2D, 0xB7E1D8E7, 0x136CAF51, 0x8C1009B2, 0xE2D56B2D,
          0x13F592BC}},
        {"ModuleMgrForUser", {0xB7F46618, 0x50F0C1EC, 0xD1FF982A, 0x2E0911AA}},
        {"scePower", {0x04B7766E, 0xDFA8BAF8}},
        {"sceUmdUser", {0x46EBB729, 0x6B4A146C, 0xC6183D47, 0xAEE7404D, 0xBD2BDE07, 0x8EF08FCE}},
        {"sceWlanDrv", {0xD7763699}},
        {"sceRtc", {0x6FF40ACC, 0x9ED0AE87}},
        {"sceSasCore", {0xA3589D81, 0x50A14DFC, 0x68A46B95, 0x440CA7D8, 0xAD84D37F, 0x99944089, 0xB7660A23,
                        0x019B25EB, 0x9EC3676A, 0x5F9529F6, 0x74AE582A, 0xCBCD4F79, 0x42778A9F, 0xA0CF2FA4,
                        0x76F01ACA, 0xF983B186, 0xD5A229C9, 0x33D4AB37, 0x267A6DD2, 0x787D04D5, 0x2C8E6AB3}},
    };
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    // Rebuilt from the runtime in the same shape as the expected map, so one comparison finds
    // missing pairs, extra pairs and pairs under the wrong module.
    std::map<std::string, std::set<std::uint32_t>> registered;
    std::size_t pairs = 0;
    for (const auto& [module, handlers] : h.rt().hle_table) {
        for (const auto& [nid, handler] : handlers) {
            registered[module].insert(nid);
            ++pairs;
        }
    }
    // Counts the list itself. A NID typed twice in one module would collapse into a single set
    // element, and the total would fall short of 189.
    std::size_t listed = 0;
    for (const auto& [module, nids] : expected)
        listed += nids.size();
    EXPECT_EQ(listed, 189u);
    EXPECT_EQ(pairs, 189u);
    EXPECT_EQ(registered, expected);
    const auto same_handler = [&](const ProfileHandler& e) {
        const orvix::HleHandler& registered_handler = h.rt().hle_table.at(e.module).at(e.nid);
        const HleFunction* target = registered_handler.target<HleFunction>();
        if (e.handler == nullptr) // the stand-in that stops the run
            return target == nullptr;
        return target != nullptr && *target == e.handler;
    };
    for (const ProfileHandler& e : profile_handlers())
        EXPECT_TRUE(same_handler(e)) << e.module << "::" << e.name;
    // The SAS entries come from a table of their own, so checking the first table alone would
    // leave sceSasCore out.
    for (const ProfileHandler& e : sas_profile_handlers())
        EXPECT_TRUE(same_handler(e)) << e.module << "::" << e.name;
}

TEST(InstallProfile, ReturnZeroHandlersChangeOnlyV0) {
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    std::size_t zero_handlers = 0;
    for (const ProfileHandler& e : profile_handlers()) {
        if (e.handler != &hle_return_zero)
            continue;
        ++zero_handlers;
        AllegrexContext c{};
        // Every register gets its own value, 0x100 plus its number, so a handler that copied,
        // swapped or cleared one would be noticed. v0, register 2, goes from 0x102 to 0.
        for (unsigned r = 0; r < 32; ++r)
            c.gpr[r] = 0x100 + r;
        c.pc = 0x08804000;
        AllegrexContext want = c;
        want.gpr[reg::v0] = 0;
        // Called by module and NID through the dispatcher, so the context is compared after the
        // whole path and not just after the handler.
        orvix::call_hle(h.rt(), e.module, e.nid, c);
        // Compares the entire context at once, which covers pc and the floating-point and vector
        // state without naming each field.
        EXPECT_EQ(std::memcmp(&c, &want, sizeof c), 0) << e.name;
    }
    // Keeps the loop from passing without testing anything, and makes a change in the number of
    // such entries a deliberate one.
    EXPECT_EQ(zero_handlers, 20u);
    EXPECT_FALSE(h.rt().stopped());
}

TEST(InstallProfile, AHandlerNotBuiltYetStopsTheRunNamingTheFunction) {
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    AllegrexContext c{};
    c.pc = 0x08804000;
    // Every function of the table has its handler now, so an entry still to come is registered on its own.
    register_profile_handler(h.rt(), ProfileHandler{"sceTestModule", "sceTestFunction", 0x12345678, nullptr});
    orvix::call_hle(h.rt(), "sceTestModule", 0x12345678, c);
    EXPECT_TRUE(h.rt().stopped());
    EXPECT_EQ(h.rt().stop_reason(), "HLE function sceTestModule::sceTestFunction is not implemented yet");
    EXPECT_EQ(c.pc, 0x08804000u);
}

} // namespace
} // namespace mox::test
