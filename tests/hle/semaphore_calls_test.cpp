#include "hle/kernel/semaphore_calls.h"
#include "hle/kernel/thread_calls.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

using Trace = std::vector<std::string>;

constexpr std::uint32_t boot = 0x08800000;
constexpr std::uint32_t thread_a = 0x08810000;
constexpr std::uint32_t thread_b = 0x08820000;

class Semaphores : public KernelFixture {
protected:
    // Two waiters more urgent than the boot thread: A asks request_a, then B asks request_b, of semaphore 768
    // (count 0, max 5); then the boot thread runs then_boot.
    void two_waiters(std::uint32_t request_a, std::uint32_t request_b, std::vector<Step> then_boot) {
        std::vector<Step> steps = {{"sema", sceKernelCreateSema, {guest_string("S"), 0, 0, 5, 0}},
                                   {"create", sceKernelCreateThread, {0, thread_a, 0x10, 0x1000, 0}},
                                   {"create", sceKernelCreateThread, {0, thread_b, 0x10, 0x1000, 0}},
                                   {"start", sceKernelStartThread, {1, 0, 0}},
                                   {"start", sceKernelStartThread, {2, 0, 0}}};
        steps.insert(steps.end(), then_boot.begin(), then_boot.end());
        script(boot, "boot", steps);
        script(thread_a, "A", {{"wait", wait_sema, {768, request_a, 0}}});
        script(thread_b, "B", {{"wait", wait_sema, {768, request_b, 0}}});
    }

    const Trace setup{"boot sema=768", "boot create=1", "boot create=2", "boot start=0", "boot start=0"};

    static Trace after(Trace head, const Trace& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    }
};

TEST_F(Semaphores, ASignalGrantsTheWaitersWhoseRequestFitsOldestFirst) {
    struct Case {
        std::uint32_t request_a, request_b, signal;
        Trace tail;
        std::int32_t count;
    };
    const Case cases[] = {
        // The large request stays; the small one behind it is granted.
        {3, 1, 2, {"B wait=0", "boot signal=0"}, 1},
        {2, 2, 4, {"A wait=0", "B wait=0", "boot signal=0"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        install_profile(rt(), image_end);
        trace.clear();
        two_waiters(c.request_a, c.request_b, {{"signal", sceKernelSignalSema, {768, c.signal}}});
        run_from(boot);
        EXPECT_EQ(trace, after(setup, c.tail));
        EXPECT_EQ(kernel.semaphores.at(768).count, c.count);
    }
}

TEST_F(Semaphores, DeletionReleasesEveryWaiterOldestFirstWithTheDeletionCode) {
    two_waiters(3, 1, {{"delete", sceKernelDeleteSema, {768}}, {"delete", sceKernelDeleteSema, {768}}});
    run_from(boot);
    EXPECT_EQ(trace,
              after(setup, {"A wait=0x800201A7", "B wait=0x800201A7", "boot delete=0", "boot delete=0x80020199"}));
}

TEST_F(Semaphores, SignalAndWaitRefuseBadCountsAndChangeNothing) {
    ASSERT_EQ(call_now(sceKernelCreateSema, {0, 0, 2, 3, 0}), 768u);
    EXPECT_EQ(kernel.semaphores.at(768).name, "semaphore");
    const std::pair<HleFunction, std::vector<std::uint32_t>> refused[] = {
        {sceKernelSignalSema, {768, 2}},          // 4 > max
        {sceKernelSignalSema, {768, 0}},          // not positive
        {sceKernelSignalSema, {768, 0xFFFFFFFF}}, // negative
        {sceKernelSignalSema, {769, 1}},          // no such semaphore
        {wait_sema, {768, 4, 0}},                 // above max: refused at once, never waits
        {wait_sema, {768, 0, 0}},
        {sceKernelPollSema, {768, 4}},
        {sceKernelPollSema, {768, 0}},
    };
    for (const auto& [handler, args] : refused) {
        EXPECT_EQ(call_now(handler, args), 0x80020199u) << args[1];
        EXPECT_EQ(kernel.semaphores.at(768).count, 2);
    }
    EXPECT_EQ(call_now(sceKernelSignalSema, {768, 1}), 0u);
    EXPECT_EQ(kernel.semaphores.at(768).count, 3);
}

TEST_F(Semaphores, PollTakesWhatIsThereAndNeverBlocks) {
    ASSERT_EQ(call_now(sceKernelCreateSema, {0, 0, 2, 5, 0}), 768u);
    EXPECT_EQ(call_now(sceKernelPollSema, {768, 3}), 0x800201AEu);
    EXPECT_EQ(call_now(sceKernelPollSema, {768, 2}), 0u);
    EXPECT_EQ(call_now(sceKernelPollSema, {768, 1}), 0x800201AEu);
    EXPECT_EQ(kernel.semaphores.at(768).count, 0);
}

TEST_F(Semaphores, AWaitThatCanBeMetDoesNotSwitchEvenWithABetterThreadReady) {
    ASSERT_EQ(call_now(sceKernelCreateSema, {0, 0, 1, 1, 0}), 768u);
    spawn(1, "better", 0x10, thread_a);
    EXPECT_EQ(call_now(wait_sema, {768, 1, 0}), 0u);
    EXPECT_EQ(kernel.current_uid, 0u);
    EXPECT_EQ(kernel.semaphores.at(768).count, 0);
}

TEST_F(Semaphores, CreationCountsAndUids) {
    struct Case {
        std::uint32_t initial, max, result;
    };
    const Case cases[] = {
        {3, 3, 768}, {0, 0, 0x800201B0}, {4, 3, 0x800201B0}, {0xFFFFFFFF, 3, 0x800201B0}, {0, 1, 769}};
    for (const Case& c : cases) {
        EXPECT_EQ(call_now(sceKernelCreateSema, {0, 0, c.initial, c.max, 0}), c.result) << c.initial << "/" << c.max;
    }
}

TEST_F(Semaphores, AWaitWithNobodyToSignalStopsTheRun) {
    script(boot, "boot", {{"sema", sceKernelCreateSema, {0, 0, 0, 1, 0}}, {"wait", wait_sema, {768, 1, 0}}});
    run_from(boot);
    EXPECT_EQ(rt().stop_reason(), "PSP scheduler deadlock while waiting for semaphore 768");
}

TEST_F(Semaphores, DiagnosticLinesSelectTheSemaphoreByName) {
    ASSERT_EQ(call_now(sceKernelCreateSema, {guest_string("Audio"), 0, 1, 5, 0}), 768u);
    ctx().gpr[reg::ra] = 0x08804444;
    struct Case {
        std::string value;
        std::string lines;
    };
    const Case cases[] = {
        {"Audio", "[sema] SIGNAL \"Audio\" +2 count=1 waiters=0 uid=0 ra=0x08804444\n"
                  "[sema] WAIT \"Audio\" -2 count=3 blocks=0 uid=0 ra=0x08804444\n"},
        {"ALL", "[sema] SIGNAL \"Audio\" +2 count=1 waiters=0 uid=0 ra=0x08804444\n"},
        {"Other", ""},
    };
    for (const Case& c : cases) {
        orvix::test::ScopedEnv diag("MOX_SEMA_DIAG", c.value);
        ::testing::internal::CaptureStderr();
        call_now(sceKernelSignalSema, {768, 2});
        call_now(sceKernelSignalSema, {768, 9}); // refused: no line
        call_now(wait_sema, {768, 2, 0});
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines) << c.value;
    }
}

} // namespace
} // namespace mox::test
