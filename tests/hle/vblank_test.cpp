// The vertical-blank wait and its host pacing, against the fake platform's clock and window and a fake renderer.
#include "ge/ge_worker.h"
#include "hle/kernel/frame_pacing.h"
#include "hle/kernel/thread_frames.h"
#include "hle/kernel/vblank.h"
#include "platform/fake/fake_platform.h"
#include "shell/config.h"
#include "shell/main_window.h"
#include "tests/hle/kernel_fixture.h"
#include "tests/hle/present_fakes.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace mox::test {
namespace {

constexpr std::int64_t P = frame_period_ns;
// Must not be 0, because a deadline of 0 means that no wait has set one yet.
constexpr std::int64_t anchor = 5'000'000'000;

TEST(FramePacing, Decisions) {
    // The inputs are the stored deadline, the host time and whether skipping is on. A wait_until
    // of 0 means no host wait, and next_deadline is what pace_frame leaves in the deadline it was
    // given.
    struct Case {
        const char* what;
        std::int64_t deadline, now;
        bool skipping;
        std::int64_t wait_until, next_deadline;
        std::uint64_t skipped;
    };
    // Lateness counts in whole periods: 3.5 late skips 3 and aims at anchor + 4P, the first
    // deadline still ahead. At most 6 are skipped; from 7 late on, the deadline restarts at now +
    // P, so 10 late gives anchor + 11P. With skipping off the deadline moves by one period even at
    // 8 late, letting the host catch up, and restarts at now + P when 9 late.
    const Case cases[] = {
        {"first wait anchors", 0, anchor, true, 0, anchor + P, 0},
        {"early: waits out the period", anchor, anchor - P / 3, true, anchor, anchor + P, 0},
        {"exactly on time", anchor, anchor, true, 0, anchor + P, 0},
        {"late by less than a period", anchor, anchor + P - 1, true, 0, anchor + P, 0},
        {"3.5 periods late skips 3", anchor, anchor + 7 * P / 2, true, 0, anchor + 4 * P, 3},
        {"6 periods late skips 6", anchor, anchor + 6 * P, true, 0, anchor + 7 * P, 6},
        {"7 periods late re-anchors", anchor, anchor + 7 * P, true, 0, anchor + 8 * P, 6},
        {"10 periods late re-anchors", anchor, anchor + 10 * P, true, 0, anchor + 11 * P, 6},
        {"skipping off, 5 late", anchor, anchor + 5 * P, false, 0, anchor + P, 0},
        {"skipping off, 8 late", anchor, anchor + 8 * P, false, 0, anchor + P, 0},
        {"skipping off, 9 late", anchor, anchor + 9 * P, false, 0, anchor + 10 * P, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy, since pace_frame moves the deadline on through its reference.
        std::int64_t deadline = c.deadline;
        const PacingStep step = pace_frame(deadline, c.now, c.skipping);
        EXPECT_EQ(step.wait_until, c.wait_until);
        EXPECT_EQ(step.skipped_vblanks, c.skipped);
        EXPECT_EQ(deadline, c.next_deadline);
    }
}

TEST(VblankSwitches, PresenceDecidesExceptForGeAsync) {
    using orvix::test::ScopedEnv;
    {
        // Being set is enough for three of these: "0" still means uncapped and "no" still means a
        // fixed delay. MOX_GE_ASYNC is judged by its value, and "00" does not turn it off.
        ScopedEnv a("MOX_UNCAPPED", std::string("0")), b("MOX_GE_ASYNC", std::string("00")),
            c("MOX_NO_VBLANK_SKIP", std::nullopt), d("MOX_VBLANK_FIXED_DELAY", std::string("no"));
        const VblankSwitches s = read_vblank_switches();
        EXPECT_TRUE(s.uncapped);
        EXPECT_TRUE(s.ge_async);
        EXPECT_FALSE(s.no_skip);
        EXPECT_TRUE(s.fixed_delay);
    }
    {
        // The exact value "0" is what turns asynchronous presents off.
        ScopedEnv a("MOX_UNCAPPED", std::nullopt), b("MOX_GE_ASYNC", std::string("0")),
            c("MOX_NO_VBLANK_SKIP", std::string("1"));
        const VblankSwitches s = read_vblank_switches();
        EXPECT_FALSE(s.uncapped);
        EXPECT_FALSE(s.ge_async);
        EXPECT_TRUE(s.no_skip);
    }
}

// The default switches (paced, skipping, asynchronous presents): the test process starts without them.
class VblankWait : public KernelFixture {
protected:
    // The deadline, the present state, the window state and the config are globals that outlive a
    // test. A deadline of 0 makes the first wait anchor at the fake clock's present time instead
    // of being paced by an earlier test.
    VblankWait() {
        next_frame_deadline_ns = 0;
        present_step_state() = PresentStepState{};
        reset_main_window_state();
        get_config() = Config{};
        fake_.clock.now = anchor;
    }
    // The worker thread stops here, before the members are destroyed, because a job still running
    // could use fake_ or renderer_.
    ~VblankWait() override {
        stop_ge_worker();
        reset_main_window_state();
    }

    // Runs one guest wait to its end. pc and ra start out different, so a test can tell a wait
    // that returned to its caller (pc becomes ra) from one that left the context alone. The
    // present runs on the worker, so the helper waits for it before renderer_ is read.
    void wait() {
        ctx().gpr[reg::ra] = 0x08804100;
        ctx().pc = 0x08A00000;
        wait_vblank(rt(), ctx());
        wait_ge_idle();
    }

    // Members are initialised before the constructor body, so these variables are already unset
    // when a test makes its first wait.
    orvix::test::ScopedEnv uncapped_{"MOX_UNCAPPED", std::nullopt};
    orvix::test::ScopedEnv async_{"MOX_GE_ASYNC", std::nullopt};
    orvix::test::ScopedEnv tick_diag_{"MOX_TICK_DIAG", std::nullopt};
    platform::fake::FakePlatform fake_;
    FakeRenderer renderer_;
};

TEST_F(VblankWait, TheFirstWaitAnchorsAndAnEarlyOneWaits) {
    wait();
    EXPECT_EQ(next_frame_deadline_ns, anchor + P);
    EXPECT_TRUE(fake_.clock.waits.empty());
    EXPECT_EQ(kernel.clock.vblank_count, 1u);
    EXPECT_EQ(kernel.clock.time_us, vblank_period_us); // parked a whole period, then resumed at the boundary
    EXPECT_EQ(ctx().pc, 0x08804100u);
    EXPECT_EQ(ctx().gpr[reg::v0], 0u);

    fake_.clock.advance(P / 4); // the next frame comes early
    wait();
    // The host waits for the deadline that the first call set, not for a period counted from now;
    // otherwise each early frame would add its own offset and the pace would drift.
    EXPECT_EQ(fake_.clock.waits, (std::vector<std::int64_t>{anchor + P}));
    EXPECT_EQ(next_frame_deadline_ns, anchor + 2 * P);
    EXPECT_EQ(kernel.clock.vblank_count, 2u);
    // Each present carries the vertical blank count of its own wait.
    EXPECT_EQ(renderer_.vblanks, (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(VblankWait, ALateHostSkipsVerticalBlanks) {
    // The case of 3.5 periods from the table above, taken through the whole wait: the three
    // skipped blanks must reach the guest's count and clock too.
    next_frame_deadline_ns = anchor;
    fake_.clock.now = anchor + 7 * P / 2;
    wait();
    EXPECT_EQ(next_frame_deadline_ns, anchor + 4 * P);
    EXPECT_EQ(kernel.clock.vblank_count, 4u);                                 // 1 + 3 skipped
    EXPECT_EQ(kernel.clock.time_us, 3 * vblank_period_us + vblank_period_us); // 3 skipped, then one period parked
    EXPECT_EQ(renderer_.vblanks, (std::vector<std::uint64_t>{1})); // the present saw the count before the skip
}

TEST_F(VblankWait, TheThreadParksUntilTheNextBoundary) {
    // The period is 16683 us. 33366 is exactly two periods, so the thread sleeps a whole one; from
    // 33367 it sleeps 16682 to reach 50049, the third boundary. The host is never late here, so no
    // skipped blanks add to the time.
    struct Case {
        std::uint64_t start;
        std::uint64_t slept;
    };
    for (const Case c : {Case{33366, 16683}, Case{33367, 16682}, Case{1, 16682}}) {
        kernel.clock.time_us = c.start;
        wait();
        EXPECT_EQ(kernel.clock.time_us, c.start + c.slept) << c.start;
    }
}

TEST_F(VblankWait, NoSecondPresentWhileOneIsPending) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The present is queued behind this job and stays pending until the promise is set. The future
    // is shared so that the job can hold a copy of it.
    post_ge_job([released] { released.wait(); }); // the worker is busy
    ctx().gpr[reg::ra] = 0x08804100;
    // Called directly, not through wait(), whose wait_ge_idle would block for good while the job
    // is held.
    wait_vblank(rt(), ctx());
    EXPECT_EQ(present_pending.load(), 1u);
    wait_vblank(rt(), ctx());
    EXPECT_EQ(present_pending.load(), 1u);
    // Has to come before wait_ge_idle, which returns only once the held job has finished.
    release.set_value();
    wait_ge_idle();
    EXPECT_EQ(present_pending.load(), 0u);
    EXPECT_EQ(renderer_.vblanks, (std::vector<std::uint64_t>{1})); // the second wait's request was dropped
    wait_vblank(rt(), ctx());
    wait_ge_idle();
    // The dropped request still counted its vertical blank, which is why the next present shows 3
    // and not 2.
    EXPECT_EQ(renderer_.vblanks, (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(VblankWait, AClosedWindowStopsTheRunWithoutAdvancingTime) {
    create_main_window();
    fake_.window.queued.push_back(platform::WindowEvent{platform::WindowMessage::Close});
    kernel.clock.time_us = 1000;
    // An ordinary wait returns 0 in v0, so a marker shows that the register was not written.
    ctx().gpr[reg::v0] = 0x1234;
    wait();
    EXPECT_TRUE(rt().stopped());
    EXPECT_EQ(rt().stop_reason(), "Display window closed");
    EXPECT_EQ(kernel.clock.time_us, 1000u);
    // The blank is counted even though the close ends the wait before any time passes.
    EXPECT_EQ(kernel.clock.vblank_count, 1u);
    EXPECT_EQ(ctx().pc, 0x08A00000u); // left as it was
    EXPECT_EQ(ctx().gpr[reg::v0], 0x1234u);
    EXPECT_EQ(next_frame_deadline_ns, 0); // no pacing
    // The thread was not parked either.
    EXPECT_EQ(current_thread_record()->state, ThreadState::Running);
}

TEST_F(VblankWait, TickLine) {
    // Overrides the fixture's unset variable for this test; as a local it goes out of scope before
    // the fixture is torn down.
    orvix::test::ScopedEnv diag("MOX_TICK_DIAG", std::string("1"));
    renderer_.direct = true; // no line of the guest-buffer present
    kernel.display.framebuffer_address = 0x04088000;
    ::testing::internal::CaptureStderr();
    wait();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[tick] WaitVblank uid=0 ra=0x08804100 vblank=1 fb=0x04088000\n");
}

TEST_F(VblankWait, TickLineOfThreadThreeCarriesTheGateWords) {
    orvix::test::ScopedEnv diag("MOX_TICK_DIAG", std::string("1"));
    renderer_.direct = true;
    // A copy of the running thread's record under uid 3. The line for uid 0 above ends after fb,
    // while this one goes on with values read from guest memory.
    kernel.threads[3] = kernel.threads[0];
    kernel.current_uid = 3;
    // The two words are printed in hex and the two bytes in decimal. All four values differ, so
    // fields printed in the wrong order would fail the comparison.
    rt().memory.write32(0x08B56920, 0xCAFE0001);
    rt().memory.write32(0x08B56950, 0x00000002);
    rt().memory.write8(0x08B5691C, 200);
    rt().memory.write8(0x08B5691D, 7);
    ::testing::internal::CaptureStderr();
    wait();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[tick] WaitVblank uid=3 ra=0x08804100 vblank=1 fb=0x00000000 gate0x6920=0xCAFE0001 "
              "gate0x6950=0x00000002 skip691c=200 skip691d=7\n");
}

} // namespace
} // namespace mox::test
