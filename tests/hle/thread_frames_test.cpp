/*
 * Exercises the frames that let a thread run a guest callback or interrupt handler in the middle
 * of a kernel call. A delivery function saves the thread's context in a frame and redirects the
 * thread to the handler; when the handler returns, the frame is popped and the saved context
 * resumes with a fitting v0. Frames are kept per thread uid, and an entry vanishes with its last
 * frame. Several tests put their own handler behind stub_call through on_call, so a delivery
 * happens inside a real scheduler run.
 */
#include "hle/kernel/thread_frames.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

class Frames : public KernelFixture {};

TEST_F(Frames, CallbackRoundTripThroughAddressFour) {
    CallbackRecord cb;
    cb.uid = 512;
    cb.function = 0x08800400;
    cb.common_argument = 0xC0;
    cb.owner = 0;
    // Two notifications before delivery lead to one callback run: the count arrives in a0, the
    // notify argument in a1 and the common argument in a2. Delivery clears the count but keeps the
    // last argument.
    cb.notify_count = 2;
    cb.notify_argument = 0xA1;
    kernel.callbacks[512] = cb;

    // The handler delivers the callback; the thread resumes at its ra with v0 = 1 after the callback returns.
    on_call = [](Runtime&, AllegrexContext& c) {
        // Without a delivery v0 would become 0, so the 1 seen on resuming shows that the callback
        // path was taken.
        if (!deliver_callback(c))
            c.gpr[reg::v0] = 0;
    };
    std::uint32_t args[3] = {};
    std::uint32_t resumed_v0 = 0, resumed_s0 = 0;
    harness().define(0x08800000, "boot", [](Runtime& r, AllegrexContext& c) {
        // Set before the kernel call so that the frame saves it; the callback overwrites the
        // register to prove the restore.
        c.gpr[reg::s0] = 0x5150;
        call(stub_call, 0x08800004)(r, c);
    });
    harness().define(0x08800400, "callback", [&](Runtime&, AllegrexContext& c) {
        args[0] = c.gpr[reg::a0];
        args[1] = c.gpr[reg::a1];
        args[2] = c.gpr[reg::a2];
        // Address 4 is where a callback returns to. Reaching it pops the frame instead of running
        // guest code there.
        EXPECT_EQ(c.gpr[reg::ra], 4u);
        EXPECT_EQ(kernel.thread_frames.at(0).size(), 1u);
        c.gpr[reg::s0] = 0xDEAD; // clobbered by the callback, restored by the return
        c.pc = c.gpr[reg::ra];
    });
    harness().define(0x08800004, "resumed", [&](Runtime& r, AllegrexContext& c) {
        resumed_v0 = c.gpr[reg::v0];
        resumed_s0 = c.gpr[reg::s0];
        call(stub_exit, 0x08800008)(r, c);
    });
    run_from(0x08800000);
    EXPECT_EQ(args[0], 2u);
    EXPECT_EQ(args[1], 0xA1u);
    EXPECT_EQ(args[2], 0xC0u);
    EXPECT_EQ(resumed_v0, 1u);
    EXPECT_EQ(resumed_s0, 0x5150u);
    EXPECT_EQ(kernel.callbacks.at(512).notify_count, 0u);
    EXPECT_EQ(kernel.callbacks.at(512).notify_argument, 0xA1u);
    EXPECT_EQ(kernel.thread_frames.count(0), 0u);
    EXPECT_EQ(rt().stop_reason(), "All PSP threads completed");
}

// One frame at a time: a pending callback is held back, with its count intact, and can be
// delivered once the frame is gone.
TEST_F(Frames, NoCallbackIsDeliveredWhileTheThreadCarriesAFrame) {
    kernel.callbacks[512] = CallbackRecord{512, "cb", 0x08800400, 0, 0, 1, 0};
    kernel.thread_frames[0].push_back(ThreadFrame{});
    EXPECT_FALSE(deliver_callback(ctx()));
    EXPECT_EQ(kernel.callbacks.at(512).notify_count, 1u);
    kernel.thread_frames.clear();
    EXPECT_TRUE(deliver_callback(ctx()));
}

TEST_F(Frames, GeCallbackInsideADelayRunsTheRemainingDelayFromItsReturn) {
    kernel.pending_ge_callbacks[0].push_back(PendingGeCallback{1792, 0x08800400, 0x11, 0x22});
    // A delay handler of the shape of sceKernelDelayThread: a pending GE callback first, else the delay.
    on_call = [](Runtime& r, AllegrexContext& c) {
        // The delay is handed over with the callback and starts when the callback returns. Here
        // that is at 300, so the thread wakes at 10300, not at 10000.
        if (deliver_ge_callback(c, 10000, false))
            return;
        delay_current_thread(r, c, 10000, 0);
    };
    std::uint64_t returned_at = 0, woke_at = 0;
    std::uint32_t cb_a0 = 0, cb_a1 = 0, v0 = 0xFF;
    body(0x08800000, "boot", call(stub_call, 0x08800004));
    harness().define(0x08800400, "ge-callback", [&](Runtime&, AllegrexContext& c) {
        cb_a0 = c.gpr[reg::a0];
        cb_a1 = c.gpr[reg::a1];
        kernel.clock.time_us = 300; // the callback took some guest time
        returned_at = kernel.clock.time_us;
        // The callback's own v0 must not leak into the interrupted call, which still reports 0.
        c.gpr[reg::v0] = 0x77;
        c.pc = c.gpr[reg::ra];
    });
    harness().define(0x08800004, "resumed", [&](Runtime& r, AllegrexContext& c) {
        woke_at = kernel.clock.time_us;
        v0 = c.gpr[reg::v0];
        call(stub_exit, 0x08800008)(r, c);
    });
    run_from(0x08800000);
    EXPECT_EQ(cb_a0, 0x11u);
    EXPECT_EQ(cb_a1, 0x22u);
    EXPECT_EQ(woke_at, returned_at + 10000);
    EXPECT_EQ(v0, 0u);
}

TEST_F(Frames, FrameProducersWriteHangLines) {
    hang_line_count = 1;
    kernel.pending_ge_callbacks[0].push_back(PendingGeCallback{1792, 0x08800400, 17, 0});
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(deliver_ge_callback(ctx(), 500, true));
    const std::string out = ::testing::internal::GetCapturedStderr();
    hang_line_count = 0;
    EXPECT_EQ(out, "[hang] t=0 vblank=0 uid=0 ge-callback fn=0x08800400 finish_arg=17 vblank_wait=1\n");
    // The frame carries what the return needs: the 500 microseconds still to wait, flag 1 for the
    // vblank wait and the callback's uid 1792 as tag.
    const ThreadFrame& frame = kernel.thread_frames.at(0).back();
    EXPECT_EQ(frame.kind, FrameKind::GeCallbackFrame);
    EXPECT_EQ(frame.resume_delay_us, 500u);
    EXPECT_EQ(frame.flags, 1u);
    EXPECT_EQ(frame.tag, 1792u);
}

TEST_F(Frames, FirstDelayInjectsTheVblankHandler) {
    kernel.sub_intr_handlers[sub_intr_key(30, 15)] = SubIntrHandler{0x08800400, 0x99, true};
    on_call = [](Runtime& r, AllegrexContext& c) {
        // The handler is injected when the delay would reach the next vblank; otherwise, or when
        // no handler can run, the plain delay follows.
        if (kernel.clock.time_us + 1000 >= kernel.clock.next_vblank_us && inject_vblank_interrupt(r, c, 1000))
            return;
        delay_current_thread(r, c, 1000, 0);
    };
    std::uint32_t a0 = 0, a1 = 0, v0 = 0xFF;
    std::uint64_t handler_at = 0;
    body(0x08800000, "boot", call(stub_call, 0x08800004));
    harness().define(0x08800400, "vblank-handler", [&](Runtime&, AllegrexContext& c) {
        a0 = c.gpr[reg::a0];
        a1 = c.gpr[reg::a1];
        handler_at = kernel.clock.time_us;
        c.pc = c.gpr[reg::ra];
    });
    harness().define(0x08800004, "resumed", [&](Runtime& r, AllegrexContext& c) {
        v0 = c.gpr[reg::v0];
        call(stub_exit, 0x08800008)(r, c);
    });
    run_from(0x08800000);
    // The handler receives its sub-interrupt number 15 in a0 and its registered argument in a1. It
    // starts after the full 1000 microseconds, and the next vblank is set 16683 later.
    EXPECT_EQ(a0, 15u);
    EXPECT_EQ(a1, 0x99u);
    EXPECT_EQ(handler_at, 1000u);
    EXPECT_EQ(v0, 0u);
    EXPECT_EQ(kernel.clock.next_vblank_us, 1000u + 16683u);
}

// Three cases refuse injection: no handler, a disabled one and one with address 0. The caller must
// then do its own waiting, as the thread is left running.
TEST_F(Frames, VblankInjectionNeedsAnEnabledHandler) {
    EXPECT_FALSE(inject_vblank_interrupt(rt(), ctx(), 10));
    kernel.sub_intr_handlers[sub_intr_key(30, 15)] = SubIntrHandler{0x08800400, 0, false};
    EXPECT_FALSE(inject_vblank_interrupt(rt(), ctx(), 10));
    kernel.sub_intr_handlers[sub_intr_key(30, 15)] = SubIntrHandler{0, 0, true};
    EXPECT_FALSE(inject_vblank_interrupt(rt(), ctx(), 10));
    EXPECT_EQ(kernel.threads.at(0).state, ThreadState::Running);
}

// The first group is the callback's result and the ring before the return; the want_ fields are
// the ring and v0 afterwards.
struct RingCase {
    std::int32_t result;
    std::int32_t total, available, write_index;
    std::int32_t want_available, want_index;
    std::uint32_t want_v0;
};

TEST_F(Frames, MpegRingReturnKeepsTheRingBooks) {
    // In the first row 9 + 3 is cut to the total of 10, and the index becomes (8 + 3) mod 10 = 1.
    // In the last, 1 + 4 and 2 + 4 need neither limit.
    const RingCase cases[] = {
        {3, 10, 9, 8, 10, 1, 3}, // available is capped at total, the index wraps
        {-1, 10, 9, 8, 9, 8, 0}, // a failure changes nothing and reads as 0
        {2, 0, 5, 4, 5, 4, 2},   // no total: no bookkeeping
        {4, 10, 1, 2, 5, 6, 4},
    };
    constexpr std::uint32_t ring = 0x08900000;
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.result);
        rt().memory.write32(ring, static_cast<std::uint32_t>(c.total));
        // In guest memory the ring has its total at offset 0, the write index at 8 and the
        // available count at 12.
        rt().memory.write32(ring + 8, static_cast<std::uint32_t>(c.write_index));
        rt().memory.write32(ring + 12, static_cast<std::uint32_t>(c.available));
        ThreadFrame frame;
        frame.kind = FrameKind::MpegRingFrame;
        frame.ring_address = ring;
        frame.context.pc = 0x08800010;
        frame.context.gpr[reg::s1] = 0xABC;
        kernel.thread_frames[0].push_back(frame);
        // The callback's result is read from the live v0, whereas pc and s1 come back from the
        // saved frame.
        ctx().gpr[reg::v0] = static_cast<std::uint32_t>(c.result);
        psp_callback_return(rt(), ctx());
        EXPECT_EQ(static_cast<std::int32_t>(rt().memory.read32(ring + 12)), c.want_available);
        EXPECT_EQ(static_cast<std::int32_t>(rt().memory.read32(ring + 8)), c.want_index);
        EXPECT_EQ(ctx().gpr[reg::v0], c.want_v0);
        EXPECT_EQ(ctx().pc, 0x08800010u);
        EXPECT_EQ(ctx().gpr[reg::s1], 0xABCu);
        EXPECT_EQ(kernel.thread_frames.count(0), 0u);
    }
}

TEST_F(Frames, ThreadReturnEndsTheThreadAndKeepsItsExitStatus) {
    kernel.threads.at(0).exit_status = 42;
    // A frame left over when the thread ends is dropped with it, so nothing tries to resume the
    // finished thread.
    kernel.thread_frames[0].push_back(ThreadFrame{});
    psp_thread_return(rt(), ctx());
    EXPECT_EQ(kernel.threads.at(0).state, ThreadState::Exited);
    EXPECT_EQ(kernel.threads.at(0).exit_status, 42);
    EXPECT_EQ(kernel.thread_frames.count(0), 0u);
    EXPECT_EQ(rt().stop_reason(), "All PSP threads completed");
}

} // namespace
} // namespace mox::test
