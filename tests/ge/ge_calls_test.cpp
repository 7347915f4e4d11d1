// The sceGe_user calls through the HLE table: callback records and their codes, list ids, the VBlank filter, where
// the finish state comes from in each mode, the frame split, pacing, the exact diagnostic lines, a job's exception,
// and a finish callback that waits for its list.
#include "base/error.h"
#include "ge/ge_list_job.h"
#include "ge/ge_list_pacing.h"
#include "ge/ge_switches.h"
#include "ge/ge_worker.h"
#include "hle/kernel/ge_calls.h"
#include "hle/kernel/thread_frames.h"
#include "platform/fake/fake_platform.h"
#include "runtime/hle_dispatch.h"
#include "tests/ge/ge_fixture.h"
#include "tests/hle/kernel_fixture.h"
#include "tests/hle/present_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mox::test {
namespace {

using namespace std::chrono_literals;
using orvix::test::ScopedEnv;

// Each test plays the guest: it writes callback records and display lists into RAM, calls a
// function by its NID through the dispatcher, and checks the return value and what the call left
// in the kernel, the GE registers or the fake renderer. With async off a list has run when enqueue
// returns. With async on, enqueue scans the list for its finish state and a worker runs it later,
// so a test calls draw sync or wait_ge_idle before it reads registers or frame counts. Much of the
// state is process-wide, so the fixture puts it back around each test.
constexpr std::uint32_t nid_edram_size = 0x1F6752AD;
constexpr std::uint32_t nid_edram_addr = 0xE47E40E4;
constexpr std::uint32_t nid_enqueue = 0xAB49E76A;
constexpr std::uint32_t nid_draw_sync = 0xB287BD61;
constexpr std::uint32_t nid_set_callback = 0xA4FC06A4;
constexpr std::uint32_t nid_unset_callback = 0x05DB22CE;

// Everything the tests write lies between 0x08000000 and the end of RAM at 0x0A000000. The two
// lists are 0x10000 apart, so the short lists built there cannot overlap.
constexpr std::uint32_t record_address = 0x09000000;
constexpr std::uint32_t finish_function = 0x08800400;
constexpr std::uint32_t caller_ra = 0x08804100;
constexpr std::uint32_t list_a = 0x08900000;
constexpr std::uint32_t list_b = 0x08910000;

// The switches, pacing, frame flags and GE registers outlive a test, so the constructor sets them
// to a known start instead of relying on the test that ran before.
class GeCalls : public KernelFixture {
protected:
    GeCalls() {
        reset_ge_state();
        ge_switches() = GeSwitches{};
        ge_list_pacing = GeListPacing{};
        // If this stayed true, a test's first enqueue could count as the second list of a frame
        // and end that frame.
        list_ran_this_frame = false;
        last_list_address = 0;
        hang_line_count = 0;
    }
    // The worker stops before anything is reset, since a list still running would write registers
    // after they were zeroed. The catch is there because an exception that leaves a destructor
    // ends the process. The members below are destroyed after this body, so they are still alive
    // while the worker finishes.
    ~GeCalls() override {
        try {
            stop_ge_worker();
        } catch (...) {
        }
        ge_switches() = GeSwitches{};
        hang_line_count = 0;
        reset_ge_state();
    }

    // Makes one guest call and returns its v0. All four argument registers are written each time,
    // so an argument left out is 0 and not a leftover of the previous call. ra is fixed because
    // the diagnostic lines print it.
    std::uint32_t call(std::uint32_t nid, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                       std::uint32_t a3 = 0) {
        ctx().gpr[reg::a0] = a0;
        ctx().gpr[reg::a1] = a1;
        ctx().gpr[reg::a2] = a2;
        ctx().gpr[reg::a3] = a3;
        ctx().gpr[reg::ra] = caller_ra;
        orvix::call_hle(rt(), "sceGe_user", nid, ctx());
        return ctx().gpr[reg::v0];
    }
    // Writes the 16-byte guest record (signal function, signal argument, finish function, finish
    // argument, four bytes each) and registers it. A test that needs two records passes another
    // address, such as 0x09000010, right behind the first.
    std::uint32_t set_callback(std::uint32_t function, std::uint32_t argument, std::uint32_t at = record_address) {
        rt().memory.write32(at, 0x08800500); // signal function: never called
        rt().memory.write32(at + 4, 7);
        rt().memory.write32(at + 8, function);
        rt().memory.write32(at + 12, argument);
        return call(nid_set_callback, at);
    }
    // The default cbid is -1, which matches no record, so such a list queues no callback.
    std::uint32_t enqueue(std::uint32_t list, std::uint32_t cbid = 0xFFFFFFFF) {
        return call(nid_enqueue, list, 0x08A00000, cbid, 0x09100000);
    }
    GeListBuilder list(std::uint32_t at) { return GeListBuilder(rt().memory, at); }
    // Callbacks are queued per thread uid; this is the current thread's queue.
    std::deque<PendingGeCallback>& pending() { return kernel.pending_ge_callbacks[kernel.current_uid]; }
    // An enqueue counts as coming from the VBlank handler while the current thread has this frame.
    // Nothing here pops it, so it holds for the rest of the test unless thread_frames is cleared.
    void enter_vblank_handler() {
        ThreadFrame frame;
        frame.kind = FrameKind::VblankFrame;
        kernel.thread_frames[kernel.current_uid].push_back(frame);
    }

    // Supplies the clock that pacing waits on: the tests set its time by hand and read back the
    // deadlines it was asked to wait for.
    platform::fake::FakePlatform fake_;
    FakeRenderer renderer_;
};

TEST_F(GeCalls, EdramSizeAndAddress) {
    EXPECT_EQ(call(nid_edram_size), 0x00200000u);
    EXPECT_EQ(call(nid_edram_addr), 0x04000000u);
}

TEST_F(GeCalls, CallbackIdsFrom0x700AndUnsetCodes) {
    EXPECT_EQ(set_callback(finish_function, 0x99), 0x700u);
    EXPECT_EQ(set_callback(0, 0, 0x09000010), 0x701u);
    const GeCallbackRecord& r = kernel.ge_callbacks.at(0x700);
    EXPECT_EQ(r.signal_function, 0x08800500u);
    EXPECT_EQ(r.signal_argument, 7u);
    EXPECT_EQ(r.finish_function, finish_function);
    EXPECT_EQ(r.finish_argument, 0x99u);
    // The first unset removes the record, so the second gets the same error as an id that was
    // never given out. The neighbour 0x701 has to survive both.
    EXPECT_EQ(call(nid_unset_callback, 0x700), 0u);
    EXPECT_EQ(call(nid_unset_callback, 0x700), 0x80000100u);
    EXPECT_EQ(call(nid_unset_callback, 0xFFFFFFFF), 0x80000100u);
    EXPECT_EQ(kernel.ge_callbacks.count(0x701), 1u);
}

TEST_F(GeCalls, ABadCallbackRecordGetsItsCodeAndUsesNoId) {
    // Null; a record with only 8 of its 16 bytes left before 0x0A000000; an unmapped low address;
    // and one with 12 bytes left before 0x04800000. A check of the first byte alone would let the
    // second and the last through.
    for (const std::uint32_t bad : {0u, 0x09FFFFF8u, 0x00001000u, 0x047FFFF4u}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(call(nid_set_callback, bad), 0x800200D3u);
    }
    EXPECT_TRUE(kernel.ge_callbacks.empty());
    // 0x09FFFFF0 + 16 is exactly 0x0A000000, so the record just fits. Getting 0x700 also shows
    // that the four failures used up no id.
    EXPECT_EQ(set_callback(finish_function, 1, 0x09FFFFF0), 0x700u); // the last 16 bytes of RAM
}

TEST_F(GeCalls, ListIdsCountFromOneFilteredListsIncluded) {
    ge_switches().async = false;
    list(list_a).end();
    EXPECT_EQ(enqueue(list_a), 1u);
    enter_vblank_handler();
    EXPECT_EQ(enqueue(list_a), 2u);
    // Leaves the VBlank handler again, so the remaining enqueues are ordinary ones.
    kernel.thread_frames.clear();
    EXPECT_EQ(enqueue(0), 3u);
    EXPECT_EQ(enqueue(0x00001000), 4u); // outside guest memory: runs nothing, still counted
    EXPECT_EQ(enqueue(0x09FFFFFC), 5u); // runs off the end of RAM
    EXPECT_EQ(kernel.next_ge_list_id, 6u);
}

// A FINISH behind a PRIM: the stand-in primitive path fails the PRIM and ends the list, so only the scan sees it.
TEST_F(GeCalls, TheFinishStateComesFromTheScanAsynchronouslyAndFromTheExecutorInline) {
    const std::uint32_t cbid = set_callback(finish_function, 0x99);
    list(list_a).words({GE_WORD(0x9C, 0x088000), GE_PRIM(3, 3), GE_FINISH(0x42), GE_END()});
    ::testing::internal::CaptureStderr(); // the stand-in's one line

    ge_switches().async = false;
    enqueue(list_a, cbid);
    // Inline, the finish state is what the executor reached. It stopped at the PRIM, so no
    // callback is queued, though the register write before the PRIM took effect.
    EXPECT_TRUE(pending().empty());
    EXPECT_EQ(ge_registers.words[0x9C], 0x088000u);

    // Cleared so that the check at the end can only pass if the second run wrote the register
    // again.
    ge_registers.words[0x9C] = 0;
    ge_switches().async = true;
    const std::uint64_t posted = ge_list_jobs_posted();
    enqueue(list_a, cbid);
    ASSERT_EQ(pending().size(), 1u);
    const PendingGeCallback p = pending().front();
    EXPECT_EQ(p.id, cbid);
    EXPECT_EQ(p.function, finish_function);
    EXPECT_EQ(p.finish_arg, 0x42u);
    EXPECT_EQ(p.callback_arg, 0x99u);
    // The callback carries the number of the job that runs its list, here the one just posted, so
    // that delivery can wait for that job.
    EXPECT_EQ(p.list_jobs, posted + 1);
    // The register belongs to the worker until this returns; reading it earlier would race with
    // the list.
    call(nid_draw_sync);
    EXPECT_EQ(ge_registers.words[0x9C], 0x088000u); // ran on the worker
    ::testing::internal::GetCapturedStderr();
}

TEST_F(GeCalls, InlineListsQueueTheirCallbackFromTheExecutor) {
    ge_switches().async = false;
    const std::uint32_t cbid = set_callback(finish_function, 0x99);
    const std::uint32_t no_function = set_callback(0, 0x99, 0x09000010);
    // The FINISH sits in a called sublist, so the executor has to carry the finish state back
    // across the RET.
    list(list_a).call(0x08920000).end();
    list(0x08920000).finish(0x51).ret();
    list(list_b).end(); // no FINISH
    // Only the first of these four queues a callback: the second list has no FINISH, the third
    // record has a null finish function, and the fourth id was never registered.
    enqueue(list_a, cbid);
    enqueue(list_b, cbid);
    enqueue(list_a, no_function);
    enqueue(list_a, 0x1234); // unknown id
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending().front().finish_arg, 0x51u);
    // An inline list has already run, so there is no job to wait for and the number stays 0.
    EXPECT_EQ(pending().front().list_jobs, 0u);
}

TEST_F(GeCalls, AListFromTheVblankHandlerIsNotDrawn) {
    const std::uint32_t cbid = set_callback(finish_function, 0x99);
    list(list_a).words({GE_WORD(0x9D, 0x200), GE_FINISH(0x17), GE_END()});
    enter_vblank_handler();
    hang_line_count = 1;
    const std::uint64_t posted = ge_list_jobs_posted();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(enqueue(list_a, cbid), 1u);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // If a job had been posted by mistake, it would have finished here and shown up in the
    // register check.
    wait_ge_idle();
    EXPECT_EQ(ge_registers.words[0x9D], 0u);
    EXPECT_EQ(ge_list_jobs_posted(), posted);
    // The line prints both numbers in decimal: 23 is FINISH argument 0x17 and 1792 is callback id
    // 0x700.
    EXPECT_NE(err.find(" enqueue list=0x08900000 from_vblank=1 finished=1 finish_arg=23 cbid=1792 ra=0x08804100\n"),
              std::string::npos)
        << err;
    ASSERT_EQ(pending().size(), 1u);
    EXPECT_EQ(pending().front().finish_arg, 0x17u);
    EXPECT_EQ(pending().front().list_jobs, 0u); // waits for no list

    // The handler frame is still in place; the switch alone makes the same list run this time.
    ge_switches().draw_vblank_lists = true;
    enqueue(list_a, cbid);
    wait_ge_idle();
    EXPECT_EQ(ge_registers.words[0x9D], 0x200u);
}

// The VBlank handler's list is scanned while the worker still runs the previous list, which keeps setting BASE and
// OFFSETADDR (a self-jump that runs to the command limit).
TEST_F(GeCalls, AVblankListIsScannedWhileTheWorkerRunsThePreviousList) {
    const std::uint32_t cbid = set_callback(finish_function, 0x99);
    // BASE 0x080000 stands for 0x08000000, and the low 24 bits of list_a are 0x900000, so the jump
    // lands on 0x08900000, the start of the list.
    list(list_a).words({GE_BASE(0x080000), GE_OFFSETADDR(0), GE_JUMP(list_a)});
    list(list_b).finish(0x21).end();
    // Has to come before the handler frame is pushed, or this list would be filtered too and the
    // worker would have nothing to run.
    enqueue(list_a);
    enter_vblank_handler();
    // Repeated to give the scans many chances to overlap the worker's writes. Each scan must still
    // find its FINISH, hence 20 callbacks.
    for (int i = 0; i < 20; ++i) {
        enqueue(list_b, cbid);
    }
    call(nid_draw_sync);
    ASSERT_EQ(pending().size(), 20u);
    EXPECT_EQ(pending().back().finish_arg, 0x21u);
}

TEST_F(GeCalls, ASecondDifferentListBeforeAPresentEndsTheFrameFirst) {
    list(list_a).end();
    list(list_b).end();
    for (const bool async : {false, true}) {
        SCOPED_TRACE(async);
        ge_switches().async = async;
        ge_switches().no_frame_split = false;
        // Clearing the flag is enough to start a round. last_list_address still holds list_b from
        // the round before, but a different address splits the frame only if a list has run since
        // the last present.
        list_ran_this_frame = false;
        renderer_.end_frames = 0;
        renderer_.vblanks.clear();
        kernel.clock.vblank_count = 40;
        enqueue(list_a);
        enqueue(list_a); // the same list again: no split
        kernel.clock.vblank_count = 41;
        enqueue(list_b);
        // In async mode the frame's end and the list may still be outstanding when enqueue
        // returns, so the renderer's counts are read only after this.
        call(nid_draw_sync);
        EXPECT_EQ(renderer_.end_frames, 1);
        // The frame is ended with the count current at the second list's enqueue, 41, not the 40
        // at which the first list came in.
        EXPECT_EQ(renderer_.vblanks, (std::vector<std::uint64_t>{41}));
        EXPECT_TRUE(list_ran_this_frame.load());
        EXPECT_EQ(last_list_address, list_b);

        list_ran_this_frame = false; // a present ended the frame
        // The address differs from the last one, but no list has run since the present, so the
        // count stays at 1.
        enqueue(list_a);
        call(nid_draw_sync);
        EXPECT_EQ(renderer_.end_frames, 1);

        ge_switches().no_frame_split = true;
        // Here a list has run and the address differs, which would split the frame; the switch
        // prevents it.
        enqueue(list_b);
        call(nid_draw_sync);
        EXPECT_EQ(renderer_.end_frames, 1);
        stop_ge_worker();
    }
}

TEST_F(GeCalls, PacingAtSixtyListsPerSecond) {
    // 1,000,000,000 / 60 is 16,666,666.67; the fraction is dropped.
    EXPECT_EQ(fps_cap_period_ns(60), 16'666'666);
    constexpr std::int64_t P = 16'666'666;
    ge_switches().async = false;
    ge_switches().fps_cap = 60;
    list(list_a).end();
    list(list_b).end();
    const std::int64_t t0 = fake_.clock.now;

    // Alternating addresses: each is paced. The first anchors the cadence, the next ones wait for it.
    enqueue(list_a);
    // The first list set the deadline to t0 + P without waiting. This one waits until then and
    // moves it to t0 + 2P; the third waits for t0 + 2P and leaves t0 + 3P.
    enqueue(list_b);
    enqueue(list_a);
    EXPECT_EQ(fake_.clock.waits, (std::vector<std::int64_t>{t0 + P, t0 + 2 * P}));
    EXPECT_EQ(ge_list_pacing.deadline_ns, t0 + 3 * P);

    // The same address again is not paced.
    enqueue(list_a);
    enqueue(list_a);
    EXPECT_EQ(fake_.clock.waits.size(), 2u);

    // Four periods late still keeps the cadence, without a wait; more than four re-anchors.
    fake_.clock.now = t0 + 3 * P + 4 * P;
    // The deadline was t0 + 3P and the time is t0 + 7P, exactly four periods late, so the deadline
    // moves on by one period to t0 + 4P.
    enqueue(list_b);
    EXPECT_EQ(fake_.clock.waits.size(), 2u);
    EXPECT_EQ(ge_list_pacing.deadline_ns, t0 + 4 * P);
    fake_.clock.now = t0 + 4 * P + 4 * P + 1;
    // One nanosecond past four periods: the old deadline is dropped and the next one counts from
    // the current time.
    enqueue(list_a);
    EXPECT_EQ(fake_.clock.waits.size(), 2u);
    EXPECT_EQ(ge_list_pacing.deadline_ns, fake_.clock.now + P);
    // List address 0 takes part in pacing too.
    enqueue(0);
    // The fake clock jumps to the time it is asked to wait for, so after a wait the two are equal.
    EXPECT_EQ(fake_.clock.waits.back(), fake_.clock.now);
    EXPECT_EQ(fake_.clock.waits.size(), 3u);
}

TEST_F(GeCalls, EveryLineExactly) {
    ScopedEnv count("MOX_GE_COUNT_DIAG", std::string("1"));
    ScopedEnv tick("MOX_TICK_DIAG", std::string("1"));
    ge_switches().async = false;
    hang_line_count = 1;
    // These two show up as t=500 and vblank=3 in the [hang] lines.
    kernel.clock.time_us = 500;
    kernel.clock.vblank_count = 3;
    list(list_a).finish(66).end();
    ::testing::internal::CaptureStderr();
    const std::uint32_t cbid = set_callback(finish_function, 0x99);
    enqueue(list_a, cbid);
    // No list is built at list_b and the id is -1, which gives the finished=0 and found=0 forms of
    // the lines.
    enqueue(list_b, 0xFFFFFFFF);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[tick] sceGeSetCallback uid=1792 finish_fn=0x08800400\n"
              "[ge] list #1 enqueued\n"
              "[tick] sceGeListEnQueue list=0x08900000\n"
              "[hang] t=500 vblank=3 uid=0 enqueue list=0x08900000 from_vblank=0 finished=1 finish_arg=66 cbid=1792 "
              "ra=0x08804100\n"
              "[tick] sceGeListEnQueue cbid=1792 found=1 finish_fn=0x08800400\n"
              "[tick] sceGeListEnQueue finished=1 finish_arg=66\n"
              "[ge] list #2 enqueued\n"
              "[tick] sceGeListEnQueue list=0x08910000\n"
              "[hang] t=500 vblank=3 uid=0 enqueue list=0x08910000 from_vblank=0 finished=0 finish_arg=0 cbid=-1 "
              "ra=0x08804100\n"
              "[tick] sceGeListEnQueue cbid=-1 found=0 finish_fn=0x00000000\n"
              "[tick] sceGeListEnQueue finished=0 finish_arg=0\n");
}

// The primitive path of the worker tests: a PRIM throws, or waits for a gate.
class ThrowingPath final : public GePrimitivePath {
public:
    // Installs itself for the whole process and is removed on destruction. A path local to a test
    // goes away before the fixture stops the worker, so the test has to wait for its lists before
    // it returns.
    ThrowingPath() { set_ge_primitive_path(this); }
    ~ThrowingPath() override { set_ge_primitive_path(nullptr); }
    bool draw_primitive(orvix::Runtime&, const GeRegisterFile&, const GeMatrixState&, std::uint32_t, std::uint32_t,
                        std::uint32_t, GePrimResult&, std::string&, bool) override {
        throw orvix::Error("vertex decoding failed");
    }
    void flush_pending_work() override {}
};

TEST_F(GeCalls, AJobsExceptionEndsTheRunThroughTheNextWait) {
    ThrowingPath path;
    list(list_a).words({GE_PRIM(3, 3), GE_END()});
    // The id comes back normally because the PRIM throws later, on the worker.
    EXPECT_EQ(enqueue(list_a), 1u);
    EXPECT_THROW(call(nid_draw_sync), orvix::Error);
    // The wait above handed the exception over, so it is reported once and the next wait succeeds.
    EXPECT_EQ(call(nid_draw_sync), 0u);
    ge_switches().async = false; // inline, the enqueue itself throws
    EXPECT_THROW(enqueue(list_a), orvix::Error);
}

class GatedPath final : public GePrimitivePath {
public:
    GatedPath() { set_ge_primitive_path(this); }
    ~GatedPath() override { set_ge_primitive_path(nullptr); }
    bool draw_primitive(orvix::Runtime&, const GeRegisterFile&, const GeMatrixState&, std::uint32_t vertex_address,
                        std::uint32_t index_address, std::uint32_t, GePrimResult& result, std::string&, bool) override {
        // Blocks the worker inside the PRIM. The predicate also covers a gate opened before the
        // PRIM is reached, when the notification has already passed.
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return open_; });
        // The executor goes on with the addresses in the result, so they are handed back
        // unchanged.
        result.vertex_address_after = vertex_address;
        result.index_address_after = index_address;
        return true;
    }
    void flush_pending_work() override { flushed = true; }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Atomic because the flush sets it on the worker while the test thread reads it.
    std::atomic<bool> flushed{false};

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The list's job holds its PRIM until a gate opens; a present job queued behind it waits for a second gate, opened
// only later: the callback waits for the list and not for the present.
TEST_F(GeCalls, AFinishCallbackStartsOnlyOnceItsListHasRun) {
    GatedPath path;
    const std::uint32_t cbid = set_callback(finish_function, 0x99);
    // FINISH comes before the PRIM, but the callback is queued by the scan at enqueue, while the
    // job is still held at the gate.
    list(list_a).words({GE_FINISH(5), GE_PRIM(3, 3), GE_END()});
    enqueue(list_a, cbid);
    std::mutex m;
    std::condition_variable cv;
    bool present_may_run = false;
    std::atomic<bool> present_ran{false};
    // The job refers to locals of this test, so it has to finish before the test returns;
    // wait_ge_idle at the end sees to that.
    post_ge_job([&] {
        std::unique_lock<std::mutex> lock(m);
        // The time limit turns a mistake into a failure instead of a hang: if delivery waited for
        // this job too, it would go on after 5 s and present_ran would be true below.
        cv.wait_for(lock, 5s, [&] { return present_may_run; });
        present_ran = true;
    });
    // The gate needs its own thread, since this one blocks in deliver_ge_callback until the list
    // has run.
    std::thread opener([&] {
        std::this_thread::sleep_for(30ms);
        path.open();
    });
    ctx().gpr[reg::ra] = caller_ra;
    ASSERT_TRUE(deliver_ge_callback(ctx(), 1000, true));
    EXPECT_TRUE(path.flushed.load()); // the list ended before the guest was told
    EXPECT_FALSE(present_ran.load());
    EXPECT_EQ(ctx().pc, finish_function);
    // The finish function gets the FINISH command's argument first and the record's argument
    // second.
    EXPECT_EQ(ctx().gpr[reg::a0], 5u);
    EXPECT_EQ(ctx().gpr[reg::a1], 0x99u);
    {
        std::lock_guard<std::mutex> lock(m);
        present_may_run = true;
    }
    cv.notify_all();
    opener.join();
    wait_ge_idle();
    EXPECT_TRUE(present_ran.load());
}

} // namespace
} // namespace mox::test
