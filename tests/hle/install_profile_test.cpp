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

#include <cstring>
#include <optional>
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
    h.rt().memory.write32(0x09FF1234, 0x12345678); // stale bytes in the boot stack are cleared
    install_profile(h.rt(), 0x08912345);

    const ThreadRecord& boot = kernel.threads.at(0);
    EXPECT_EQ(kernel.threads.size(), 1u);
    EXPECT_EQ(boot.name, "module_start");
    EXPECT_EQ(boot.priority, 0x20u);
    EXPECT_EQ(boot.state, ThreadState::Running);
    EXPECT_EQ(boot.stack_size, 0x10000u);
    EXPECT_EQ(boot.stack_top, 0x0A000000u);
    EXPECT_EQ(boot.stack_bottom, 0x09FF0000u);
    EXPECT_EQ(boot.initial_sp, 0x09FFFF00u);
    EXPECT_EQ(kernel.current_uid, 0u);
    EXPECT_EQ(kernel.stack_low, 0x09FF0000u);
    EXPECT_TRUE(kernel.ready_queue.empty());

    const AllegrexContext& live = h.ctx();
    EXPECT_EQ(live.gpr[reg::sp], 0x09FFFF00u);
    EXPECT_EQ(live.gpr[reg::k0], 0x09FFFF00u);
    EXPECT_EQ(live.vfpu_ctrl[0], 0xE4u); // neutral source prefixes, no destination prefix
    EXPECT_EQ(live.vfpu_ctrl[1], 0xE4u);
    EXPECT_EQ(live.vfpu_ctrl[2], 0u);

    const orvix::GuestMemory& m = h.rt().memory;
    EXPECT_EQ(m.read32(0x09FFFFC8), 0x09FF0000u);
    EXPECT_EQ(m.read32(0x09FFFFF8), 0xFFFFFFFFu);
    EXPECT_EQ(m.read32(0x09FFFFFC), 0xFFFFFFFFu);
    for (std::uint32_t a = 0x09FF0000; a < 0x0A000000; a += 4) {
        if (a == 0x09FFFFC8 || a == 0x09FFFFF8 || a == 0x09FFFFFC)
            continue;
        ASSERT_EQ(m.read32(a), 0u) << orvix::format_hex32(a);
    }
}

TEST(InstallProfile, CountersClockAndHeap) {
    RuntimeHarness h;
    kernel.next_semaphore_uid = 900;
    kernel.clock.time_us = 1234;
    kernel.clock.vblank_count = 5;
    kernel.display.framebuffer_address = 0x04000000;
    install_profile(h.rt(), 0x08912345);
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
    EXPECT_EQ(kernel.io_state->next_fd, 3u);
    EXPECT_EQ(kernel.io_state->next_sector, 32u);
    EXPECT_EQ(kernel.heap_top, 0x08912400u);

    install_profile(h.rt(), 0x08912400); // already a multiple of 256
    EXPECT_EQ(kernel.heap_top, 0x08912400u);
}

TEST(InstallProfile, ASecondResetDiscardsTheRunButKeepsSpeedAndHandOffTables) {
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    kernel.threads[7] = ThreadRecord{};
    kernel.ready_queue.push_back(ReadyEntry{7, {}, 1});
    kernel.thread_frames[7].push_back(ThreadFrame{});
    kernel.pending_ge_callbacks[7].push_back(PendingGeCallback{});
    kernel.semaphores[768] = SemaphoreRecord{};
    kernel.event_flags[1536] = EventFlagRecord{};
    kernel.callbacks[512] = CallbackRecord{};
    kernel.sub_intr_handlers[sub_intr_key(30, 15)] = SubIntrHandler{};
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
    EXPECT_NE(kernel.atrac_slots[2].decoder, nullptr);
    EXPECT_EQ(kernel.realtime_speed_table.at(7), 99u);
    EXPECT_EQ(kernel.io_handoffs.at(7).release_pc, 2u);
}

TEST(InstallProfile, PseudoReturnsAreRegisteredByAddress) {
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    ASSERT_NE(h.rt().find_function(0), nullptr);
    ASSERT_NE(h.rt().find_function(4), nullptr);
    EXPECT_EQ(h.rt().find_function(0)->name, "psp_thread_return");
    EXPECT_EQ(h.rt().find_function(4)->name, "psp_callback_return");
}

struct TickCase {
    std::optional<std::string> env;
    std::uint64_t length;
    std::uint64_t increment_us;
    bool installed;
};

TEST(InstallProfile, TimeSliceFromTheEnvironment) {
    const TickCase cases[] = {
        {std::nullopt, 256, 64, true},         {std::string("1024"), 1024, 256, true}, {std::string("2"), 2, 1, true},
        {std::string("0x100"), 256, 64, true}, {std::string("010"), 8, 2, true},       {std::string("0"), 0, 1, false},
        {std::string("fast"), 0, 1, false}, // not a number: no tick, no message
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.env.value_or("(unset)"));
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
    EXPECT_EQ(orvix::chaining_disabled, 1);
}

TEST(InstallProfile, EmptyTickSwitchKeepsTheDefault) {
    if (!orvix::test::empty_env_values_supported())
        GTEST_SKIP() << "empty environment values are dropped here";
    ScopedEnv tick("ORVIX_TIME_TICK_DISPATCHES", std::string());
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    EXPECT_EQ(orvix::time_slice_length, 256u);
    EXPECT_EQ(kernel.clock.tick_increment_us, 64u);
}

TEST(InstallProfile, EveryPairIsRegisteredOnce) {
    RuntimeHarness h;
    install_profile(h.rt(), 0x08900000);
    std::size_t pairs = 0;
    for (const auto& [module, handlers] : h.rt().hle_table)
        pairs += handlers.size();
    EXPECT_EQ(pairs, profile_handler_count + sas_profile_handlers().size());
    for (const ProfileHandler& e : profile_handlers()) {
        ASSERT_TRUE(h.rt().hle_table.at(e.module).count(e.nid)) << e.name;
    }
    for (const ProfileHandler& e : sas_profile_handlers()) {
        ASSERT_TRUE(h.rt().hle_table.at(e.module).count(e.nid)) << e.name;
    }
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
        for (unsigned r = 0; r < 32; ++r)
            c.gpr[r] = 0x100 + r;
        c.pc = 0x08804000;
        AllegrexContext want = c;
        want.gpr[reg::v0] = 0;
        orvix::call_hle(h.rt(), e.module, e.nid, c);
        EXPECT_EQ(std::memcmp(&c, &want, sizeof c), 0) << e.name;
    }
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
