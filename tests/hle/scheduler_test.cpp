#include "hle/kernel/thread_frames.h"
#include "hle/kernel/wall_clock.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

using Trace = std::vector<std::string>;

class Scheduler : public KernelFixture {};

TEST_F(Scheduler, BetterPriorityFirstThenFirstInFirstOut) {
    // The boot thread (priority 0x20) starts A and B at 32 and C at 16, then ends.
    body(0x08800000, "boot", [this](Runtime& r, AllegrexContext& c) {
        spawn(1, "A", 32, 0x08800100);
        spawn(2, "B", 32, 0x08800200);
        spawn(3, "C", 16, 0x08800300);
        call(stub_exit, 0x08800004)(r, c);
    });
    body(0x08800100, "A", call(stub_exit, 0x08800104));
    body(0x08800200, "B", call(stub_exit, 0x08800204));
    body(0x08800300, "C", call(stub_exit, 0x08800304));
    run_from(0x08800000);
    EXPECT_EQ(trace, (Trace{"boot", "C", "A", "B"}));
    EXPECT_EQ(rt().stop_reason(), "All PSP threads completed");
    EXPECT_EQ(kernel.threads.at(3).state, ThreadState::Exited);
}

TEST_F(Scheduler, HandlerPreemptionPutsTheCallerBehindItsOwnPriority) {
    spawn(1, "A", 0x20, 0x08800100);
    // The boot thread readies C (better) from inside a handler and is preempted; it resumes at its ra after A.
    on_call = [this](Runtime&, AllegrexContext& c) {
        spawn(2, "C", 16, 0x08800200);
        c.gpr[reg::v0] = 7;
        preempt_if_needed(c);
    };
    body(0x08800000, "boot", call(stub_call, 0x08800004));
    body(0x08800004, "boot-resumed", [this](Runtime& r, AllegrexContext& c) {
        trace.push_back("v0=" + std::to_string(c.gpr[reg::v0]));
        call(stub_exit, 0x08800008)(r, c);
    });
    body(0x08800100, "A", call(stub_exit, 0x08800104));
    body(0x08800200, "C", call(stub_exit, 0x08800204));
    run_from(0x08800000);
    EXPECT_EQ(trace, (Trace{"boot", "C", "A", "boot-resumed", "v0=7"}));
}

TEST_F(Scheduler, EqualPriorityNeverPreemptsFromAHandler) {
    on_call = [this](Runtime&, AllegrexContext& c) {
        spawn(1, "A", 0x20, 0x08800100);
        preempt_if_needed(c);
    };
    body(0x08800000, "boot", call(stub_call, 0x08800004));
    body(0x08800004, "boot-resumed", call(stub_exit, 0x08800008));
    body(0x08800100, "A", call(stub_exit, 0x08800104));
    run_from(0x08800000);
    EXPECT_EQ(trace, (Trace{"boot", "boot-resumed", "A"}));
}

TEST_F(Scheduler, ThreadsDelayedToTheSameTimeWakeInDelayOrder) {
    // Uids 5, 3, 4 delay to the same wake time in that order, whatever their uids.
    body(0x08800000, "boot", [this](Runtime& r, AllegrexContext& c) {
        spawn(5, "t5", 32, 0x08800500);
        spawn(3, "t3", 32, 0x08800300);
        spawn(4, "t4", 32, 0x08800400);
        call(stub_exit, 0x08800004)(r, c);
    });
    for (std::uint32_t uid : {5u, 3u, 4u}) {
        const std::uint32_t base = 0x08800000 + uid * 0x100;
        const std::string name = "t" + std::to_string(uid);
        body(base, name, call(stub_delay, base + 4, 100));
        body(base + 4, name + "-woke", call(stub_exit, base + 8));
    }
    run_from(0x08800000);
    EXPECT_EQ(trace, (Trace{"boot", "t5", "t3", "t4", "t5-woke", "t3-woke", "t4-woke"}));
}

TEST_F(Scheduler, IdleSkipJumpsToTheEarliestWakeTimeAndTheDelayResult) {
    std::uint64_t woke_at = 0;
    std::uint32_t v0 = 0;
    body(0x08800000, "boot", call(stub_delay, 0x08800004, 1000, 0x55));
    harness().define(0x08800004, "woke", [&](Runtime& r, AllegrexContext& c) {
        woke_at = kernel.clock.time_us;
        v0 = c.gpr[reg::v0];
        call(stub_exit, 0x08800008)(r, c);
    });
    kernel.clock.time_us = 250;
    run_from(0x08800000);
    EXPECT_EQ(woke_at, 1250u);
    EXPECT_EQ(v0, 0x55u);
    EXPECT_EQ(rt().stop_reason(), "All PSP threads completed");
}

TEST_F(Scheduler, ThreadEndWaitersAreReleasedWithZero) {
    std::uint32_t v0 = 0xFFFFFFFF;
    body(0x08800000, "boot", [this](Runtime& r, AllegrexContext& c) {
        spawn(1, "A", 0x30, 0x08800100);
        call(stub_wait_end, 0x08800004, 1)(r, c);
    });
    harness().define(0x08800004, "released", [&](Runtime& r, AllegrexContext& c) {
        v0 = c.gpr[reg::v0];
        trace.push_back("released");
        call(stub_exit, 0x08800008)(r, c);
    });
    body(0x08800100, "A", call(stub_exit, 0x08800104));
    run_from(0x08800000);
    EXPECT_EQ(trace, (Trace{"boot", "A", "released"}));
    EXPECT_EQ(v0, 0u);
    EXPECT_TRUE(kernel.thread_end_waiters.empty());
}

TEST_F(Scheduler, SuspendedThreadBecomesReadyButIsNotQueued) {
    spawn(1, "A", 16, 0x08800100);
    kernel.threads.at(1).suspended = 1;
    make_thread_ready(1, kernel.threads.at(1).context);
    EXPECT_EQ(kernel.threads.at(1).state, ThreadState::Ready);
    EXPECT_TRUE(kernel.ready_queue.empty());
}

TEST_F(Scheduler, EveryFixedStopReason) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"exit with a waiter left", "All PSP threads completed"},
        {"delay while suspended", "PSP scheduler deadlock while delaying thread"},
        {"wait with nobody to wake it", "PSP scheduler deadlock while waiting for thread 9"},
        {"vblank while suspended", "PSP scheduler deadlock while waiting for the VBlank interrupt"},
        {"return to 4 without a frame", "PSP callback return without a saved thread context"},
    };
    for (const auto& [what, reason] : expected) {
        SCOPED_TRACE(what);
        install_profile(rt(), image_end);
        rt().clear_stop();
        if (what == "exit with a waiter left") {
            kernel.threads[1] = ThreadRecord{};
            kernel.threads[1].state = ThreadState::Waiting;
            exit_current_thread(rt(), ctx());
        } else if (what == "delay while suspended") {
            kernel.threads.at(0).suspended = 1;
            delay_current_thread(rt(), ctx(), 10, 0);
        } else if (what == "wait with nobody to wake it") {
            block_current_thread(rt(), ctx(), ctx(), "thread 9");
        } else if (what == "vblank while suspended") {
            kernel.sub_intr_handlers[sub_intr_key(30, 15)] = SubIntrHandler{0x08800800, 0, true};
            kernel.threads.at(0).suspended = 1;
            EXPECT_TRUE(inject_vblank_interrupt(rt(), ctx(), 100));
        } else {
            psp_callback_return(rt(), ctx());
        }
        EXPECT_TRUE(rt().stopped());
        EXPECT_EQ(rt().stop_reason(), reason);
    }
}

TEST_F(Scheduler, ThreadExitDiagnosticLine) {
    orvix::test::ScopedEnv diag("MOX_THREAD_DIAG", std::string("1"));
    kernel.clock.time_us = 77;
    kernel.clock.vblank_count = 3;
    ctx().gpr[reg::v0] = 1;
    ctx().gpr[reg::a0] = 0xA0;
    ctx().gpr[reg::ra] = 0x08804010;
    ::testing::internal::CaptureStderr();
    exit_current_thread(rt(), ctx());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[thread] exit uid=0 name=\"module_start\" t=77 vblank=3 v0=0x00000001 a0=0x000000A0 ra=0x08804010\n");
    EXPECT_EQ(ctx().gpr[reg::v0], 0u); // nothing else can run: v0 = 0 and the run ends
}

TEST_F(Scheduler, DelayWithoutACurrentThreadReturnsTheKernelError) {
    kernel.threads.clear();
    delay_current_thread(rt(), ctx(), 10, 0);
    EXPECT_EQ(ctx().gpr[reg::v0], 0x80020198u);
    EXPECT_FALSE(rt().stopped());
}

TEST_F(Scheduler, UmdStreamFlagReArmReleasesItsWaiterWithoutWritingTheResult) {
    EventFlagRecord flag;
    flag.uid = 1536;
    flag.name = "UmdStreamEventFlag";
    WaitEntry waiter;
    waiter.uid = 1;
    waiter.request = 1;
    waiter.mode = event_wait_or | event_wait_clear;
    waiter.result_address = 0x08900000;
    waiter.context.gpr[reg::v0] = 0x1234;
    flag.waiters.push_back(waiter);
    kernel.event_flags[1536] = flag;
    kernel.threads[1] = ThreadRecord{};
    kernel.threads[1].state = ThreadState::Waiting;
    kernel.threads[1].priority = 0x40;
    rt().memory.write32(0x08900000, 0xCAFEF00D);

    last_rearm_us = 0;
    kernel.clock.time_us = 4999; // not yet a period since the last re-arm
    delay_current_thread(rt(), ctx(), 0, 0);
    EXPECT_EQ(kernel.threads.at(1).state, ThreadState::Waiting);

    kernel.clock.time_us = 5000;
    delay_current_thread(rt(), ctx(), 0, 0);
    EXPECT_EQ(kernel.threads.at(1).state, ThreadState::Ready);
    ASSERT_EQ(kernel.ready_queue.size(), 1u);
    EXPECT_EQ(kernel.ready_queue[0].uid, 1u);
    EXPECT_EQ(kernel.ready_queue[0].context.gpr[reg::v0], 0u);
    EXPECT_EQ(kernel.event_flags.at(1536).pattern, 0u);
    EXPECT_TRUE(kernel.event_flags.at(1536).waiters.empty());
    EXPECT_EQ(rt().memory.read32(0x08900000), 0xCAFEF00Du);
    EXPECT_EQ(last_rearm_us, 5000u);

    // Bit 0 already set: nobody is released, only the time of the re-arm moves.
    kernel.event_flags.at(1536).pattern = 1;
    kernel.event_flags.at(1536).waiters.push_back(waiter);
    kernel.clock.time_us = 20000;
    delay_current_thread(rt(), ctx(), 0, 0);
    EXPECT_EQ(kernel.event_flags.at(1536).waiters.size(), 1u);
    EXPECT_EQ(kernel.event_flags.at(1536).pattern, 1u);
    EXPECT_EQ(last_rearm_us, 20000u);
}

TEST_F(Scheduler, HangLinesStopAfter599) {
    hang_line_count = 0;
    ::testing::internal::CaptureStderr();
    log_hang_line("quiet");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    hang_line_count = 1;
    kernel.clock.time_us = 7;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 700; ++i) {
        log_hang_line("x");
    }
    const std::string out = ::testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (char ch : out)
        lines += ch == '\n';
    EXPECT_EQ(lines, 599u);
    EXPECT_EQ(out.substr(0, 31), "[hang] t=7 vblank=0 uid=0 x\n[ha");
    hang_line_count = 0;
}

// With one tick per 2 dispatches (1 us each): the tick moves time and lets only a strictly better thread in.
class TickedScheduler : public KernelFixture {
protected:
    TickedScheduler() : KernelFixture(std::string("2")) {}
};

TEST_F(TickedScheduler, TickAdvancesTimeAndPreemptsOnlyForStrictlyBetterPriority) {
    EXPECT_EQ(kernel.clock.tick_increment_us, 1u);
    // The boot thread spins; B has its priority and never gets in.
    int spins = 0;
    harness().define(0x08800000, "spin", [&](Runtime&, AllegrexContext& c) {
        ++spins;
        c.pc = 0x08800000;
    });
    body(0x08800100, "B", call(stub_exit, 0x08800104));
    spawn(1, "B", 0x20, 0x08800100);
    run_from(0x08800000, 100);
    EXPECT_EQ(spins, 100);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(kernel.clock.time_us, 50u);

    // C is better: it takes over at the next tick. The preempted thread went behind B, so B runs before it
    // resumes where it was.
    body(0x08800200, "C", call(stub_exit, 0x08800204));
    spawn(2, "C", 0x10, 0x08800200);
    run_from(0x08800000, 6);
    EXPECT_EQ(trace, (Trace{"C", "B"}));
    EXPECT_EQ(kernel.current_uid, 0u);
    EXPECT_EQ(ctx().pc, 0x08800000u);
}

TEST_F(TickedScheduler, WallClockLimitStopsTheRunAtThePc) {
    harness().define(0x08800000, "spin", [](Runtime&, AllegrexContext& c) { c.pc = 0x08800000; });
    set_realtime_base(0.02);
    run_from(0x08800000, ~0ull);
    EXPECT_EQ(rt().stop_reason(), "Wall-clock limit reached at 0x08800000");
    set_realtime_base(0);
}

TEST_F(TickedScheduler, WithoutALimitTheCheckCountStands) {
    set_realtime_base(0);
    harness().define(0x08800000, "spin", [](Runtime&, AllegrexContext& c) { c.pc = 0x08800000; });
    const std::uint64_t before = wall_clock_check_count;
    run_from(0x08800000, 1000);
    EXPECT_EQ(wall_clock_check_count, before);
}

} // namespace
} // namespace mox::test
