/*
 * Checks the guest-facing thread calls from creation to deletion, together with the stack
 * allocator beneath them. Some tests run a handler directly with call_now and then inspect the
 * kernel object; others register scripts at guest entry addresses, start thread 0 with run_from
 * and compare the trace, whose order shows when the scheduler switched threads. Thread 0 exists
 * before a test begins, so the first created thread gets uid 1, and a lower priority number is
 * more urgent. Where a direct call needs a special state, the test writes current_uid, a thread's
 * state or the wait lists by hand.
 */
#include "base/error.h"
#include "hle/kernel/semaphore_calls.h"
#include "hle/kernel/thread_calls.h"
#include "hle/kernel/thread_stacks.h"
#include "hle/kernel/time_calls.h"
#include "hle/kernel/time_tick.h"
#include "tests/hle/kernel_fixture.h"
#include "translation/vfpu/vfpu_prefix.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

using Trace = std::vector<std::string>;

// These guest addresses serve both as the place where a script is registered and as the entry
// passed to sceKernelCreateThread, so the two uses must agree for a started thread to find its
// code.
constexpr std::uint32_t boot = 0x08800000;
constexpr std::uint32_t thread_a = 0x08810000;
constexpr std::uint32_t thread_b = 0x08820000;

class ThreadCalls : public KernelFixture {
protected:
    // A dormant thread of the given stack size; returns the v0 of sceKernelCreateThread.
    std::uint32_t create(const std::string& name, std::uint32_t stack_size, std::uint32_t priority = 0x30,
                         std::uint32_t entry = thread_a) {
        // The handler takes the name as a guest address, so the string has to be placed in guest
        // memory first. The last argument is the thread's attribute word.
        return call_now(sceKernelCreateThread, {guest_string(name), entry, priority, stack_size, 0});
    }
};

// The rows share one kernel and depend on their order: uids count up from 1 and each accepted
// stack lowers stack_low for the next row. The refused 511 takes no uid, which is why 512 still
// gets uid 1.
TEST_F(ThreadCalls, StackSizesRoundUpTo256FromAMinimumOf512) {
    struct Case {
        std::uint32_t requested;
        std::uint32_t result;
        std::uint32_t size;
    };
    // Sizes round up to a multiple of 256: 513 becomes 768 and 0x1001 becomes 0x1100, while 512 is
    // already a multiple and stays.
    const Case cases[] = {{511, 0x80020194, 0}, {512, 1, 512}, {513, 2, 768}, {0x1001, 3, 0x1100}};
    std::uint32_t low = kernel.stack_low;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        EXPECT_EQ(create("t", c.requested), c.result);
        // A size of 0 marks a row whose create is refused; the gap's upper edge must then be where
        // it was.
        if (c.size == 0) {
            EXPECT_EQ(kernel.stack_low, low);
            continue;
        }
        const ThreadRecord& t = kernel.threads.at(c.result);
        EXPECT_EQ(t.stack_size, c.size);
        // Stacks are handed out downwards from stack_low, so a new stack's top is the previous
        // stack's bottom, with no padding between them.
        EXPECT_EQ(t.stack_top, low);
        EXPECT_EQ(t.stack_bottom, low - c.size);
        low -= c.size;
        EXPECT_EQ(kernel.stack_low, low);
    }
}

TEST_F(ThreadCalls, NewStackIsZeroedWithTheUidAndGuardWords) {
    const std::uint32_t top = kernel.stack_low;
    // This address lies inside the coming 0x800-byte stack, so the word must read as zero later;
    // it would survive if creation wrote just the marker words.
    rt().memory.write32(top - 0x100, 0xDEADBEEF); // left over from before
    // A null name address is accepted and yields the name "unnamed".
    ASSERT_EQ(call_now(sceKernelCreateThread, {0, 0x08801234, 0x42, 0x800, 0xC0}), 1u);
    const ThreadRecord& t = kernel.threads.at(1);
    EXPECT_EQ(t.name, "unnamed");
    EXPECT_EQ(t.entry, 0x08801234u);
    EXPECT_EQ(t.priority, 0x42u);
    EXPECT_EQ(t.attr, 0xC0u);
    EXPECT_EQ(t.state, ThreadState::Dormant);
    EXPECT_EQ(t.initial_sp, top - 256);
    const std::uint32_t bottom = top - 0x800;
    // Walks the whole stack word by word. The uid, here 1, stands at the bottom and at top - 64,
    // the bottom address at top - 56, and all ones in the last two words; every other word must be
    // zero.
    for (std::uint32_t a = bottom; a < top; a += 4) {
        std::uint32_t expected = 0;
        if (a == bottom || a == top - 64)
            expected = 1;
        else if (a == top - 56)
            expected = bottom;
        else if (a == top - 8 || a == top - 4)
            expected = 0xFFFFFFFF;
        ASSERT_EQ(rt().memory.read32(a), expected) << orvix::format_hex32(a);
    }
}

TEST_F(ThreadCalls, ReleasedStacksAreReusedBestFitAndMergeBackIntoTheGap) {
    const std::uint32_t top = kernel.stack_low;
    ASSERT_EQ(create("A", 0x4000), 1u);
    ASSERT_EQ(create("B", 0x4000), 2u);
    EXPECT_EQ(kernel.stack_low, top - 0x8000);
    // B's stack lies between A's and the gap, so A's range cannot be given back to stack_low and
    // becomes a free block instead.
    EXPECT_EQ(call_now(sceKernelDeleteThread, {1}), 0u);
    ASSERT_EQ(kernel.free_stack_blocks.size(), 1u);
    EXPECT_EQ(kernel.free_stack_blocks[0].start, top - 0x4000);
    EXPECT_EQ(kernel.free_stack_blocks[0].end, top);

    // C takes the top of A's old range; the rest stays free.
    ASSERT_EQ(create("C", 0x1000), 3u);
    EXPECT_EQ(kernel.threads.at(3).stack_top, top);
    EXPECT_EQ(kernel.threads.at(3).stack_bottom, top - 0x1000);
    ASSERT_EQ(kernel.free_stack_blocks.size(), 1u);
    EXPECT_EQ(kernel.free_stack_blocks[0].end, top - 0x1000);

    // B borders the gap: with the rest of A's range it goes back below C.
    EXPECT_EQ(call_now(sceKernelDeleteThread, {2}), 0u);
    // B's range starts at stack_low (top - 0x8000) and touches the free rest of A's, which ends at
    // top - 0x1000. Both are absorbed together, so the list empties and stack_low rises to C's
    // bottom.
    EXPECT_TRUE(kernel.free_stack_blocks.empty());
    EXPECT_EQ(kernel.stack_low, top - 0x1000);
}

TEST_F(ThreadCalls, BestFitTakesTheSmallestBlockThatHoldsTheStackTheFirstAmongEquals) {
    // The list is set by hand with block sizes 0x2000, 0x800 and 0x800. A first-fit search would
    // pick the first block for 0x800 bytes, and taking the last of two equals would pick the
    // third.
    kernel.free_stack_blocks = {{0x09000000, 0x09002000}, {0x09100000, 0x09100800}, {0x09200000, 0x09200800}};
    const auto placed = carve_thread_stack(rt().memory, 0x800);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->bottom, 0x09100000u); // the block is used up and removed
    EXPECT_EQ(kernel.free_stack_blocks.size(), 2u);
    // Only the 0x2000 block can hold 0x1000 bytes. The stack comes off its upper end, so the block
    // keeps its start and its end drops from 0x09002000 to 0x09001000.
    const auto larger = carve_thread_stack(rt().memory, 0x1000);
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->top, 0x09002000u);
    EXPECT_EQ(kernel.free_stack_blocks[0].end, 0x09001000u);
}

TEST_F(ThreadCalls, FreedRangesMergeWhenTheyTouchOrOverlap) {
    // With stack_low below the first ranges, none of them borders the gap and they stay in the
    // list. free_stack_block takes the top address first and the bottom second.
    kernel.stack_low = 0x09000000;
    free_stack_block(0x09004000, 0x09003000);
    free_stack_block(0x09002000, 0x09001000);
    free_stack_block(0x09003000, 0x09002000); // joins both neighbours
    free_stack_block(0x09006000, 0x09005000);
    free_stack_block(0x09005000, 0x09005000); // empty: ignored
    // The three touching ranges have become one block from 0x09001000 to 0x09004000. The other
    // stays apart because 0x09004000 to 0x09005000 was never freed.
    ASSERT_EQ(kernel.free_stack_blocks.size(), 2u);
    EXPECT_EQ(kernel.free_stack_blocks[0].start, 0x09001000u);
    EXPECT_EQ(kernel.free_stack_blocks[0].end, 0x09004000u);
    free_stack_block(0x09001000, 0x09000000); // at stack_low: the gap takes the merged range back
    EXPECT_EQ(kernel.stack_low, 0x09004000u);
    ASSERT_EQ(kernel.free_stack_blocks.size(), 1u);
    EXPECT_EQ(kernel.free_stack_blocks[0].start, 0x09005000u);
}

TEST_F(ThreadCalls, NoStackSpaceWritesItsLineAndChangesNothing) {
    struct Case {
        std::uint32_t requested;
        std::string line;
    };
    // Leaves exactly 0x1000 bytes between the heap and the stacks. A request for 0x1100 bytes is
    // thus 256 bytes too large, while 0x1000 fits to the byte.
    kernel.heap_top = kernel.stack_low - 0x1000;
    const Case cases[] = {
        {0x1100, "[thread] create \"big\" failed: no stack space for 4352 bytes (threads=1 free_blocks=0)\n"},
        // Rounded without wrapping: 2^32 bytes, not a stack of size 0.
        {0xFFFFFF01, "[thread] create \"big\" failed: no stack space for 4294967296 bytes (threads=1 free_blocks=0)\n"},
    };
    const std::uint32_t low = kernel.stack_low;
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(create("big", c.requested), 0x80020190u);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        // A failed create must leave the gap and the uid counter untouched; the second row and the
        // final create rely on that.
        EXPECT_EQ(kernel.stack_low, low);
        EXPECT_EQ(kernel.next_thread_uid, 1u);
    }
    EXPECT_EQ(create("fits", 0x1000), 1u); // ends exactly at heap_top
}

TEST_F(ThreadCalls, ThreadNamesAreReadUpTo127Characters) {
    EXPECT_EQ(create(std::string(127, 'n'), 0x200), 1u);
    EXPECT_EQ(kernel.threads.at(1).name, std::string(127, 'n'));
    // The first 200 bytes hold no zero, so no terminator is found within the 127-character limit.
    // That raises an error instead of cutting the name short.
    const std::uint32_t unterminated = guest_buffer(256);
    rt().memory.copy_in(unterminated, std::string(200, 'x').data(), 200);
    EXPECT_THROW(call_now(sceKernelCreateThread, {unterminated, thread_a, 0x30, 0x200, 0}), orvix::Error);
    // A nonzero name address that cannot be read raises an error too; the "unnamed" fallback is
    // for address 0.
    EXPECT_THROW(call_now(sceKernelCreateThread, {0x00001000, thread_a, 0x30, 0x200, 0}), orvix::Error);
}

TEST_F(ThreadCalls, StartCopiesTheArgumentBlockBelowTheInitialSp) {
    ASSERT_EQ(create("worker", 0x1000), 1u);
    const ThreadRecord& t = kernel.threads.at(1);
    const std::uint32_t args = guest_string("abcd"); // 5 bytes with the zero
    // The new thread takes gp from the thread that starts it, so a value is planted in the
    // caller's context to be found again in the start context.
    ctx().gpr[reg::gp] = 0x08A12340;
    ctx().vfpu_ctrl[0] = 0x12345; // the caller's prefixes are not inherited
    EXPECT_EQ(call_now(sceKernelStartThread, {1, 5, args}), 0u);
    // The 5-byte block is rounded up to 16 bytes, so the copy starts at initial_sp - 16. The
    // thread gets that address in a1 and the unrounded length in a0.
    const std::uint32_t sp_base = t.initial_sp - 16;
    EXPECT_EQ(rt().memory.read_c_string(sp_base, 8), "abcd");
    ASSERT_EQ(kernel.ready_queue.size(), 1u);
    // The queue entry holds the complete register state the thread will begin with. Its sp lies
    // another 64 bytes below the argument copy, while k0 keeps the initial sp from before the
    // copy.
    const AllegrexContext& start = kernel.ready_queue[0].context;
    EXPECT_EQ(start.gpr[reg::a0], 5u);
    EXPECT_EQ(start.gpr[reg::a1], sp_base);
    EXPECT_EQ(start.gpr[reg::sp], sp_base - 64);
    EXPECT_EQ(start.gpr[reg::fp], sp_base - 64);
    EXPECT_EQ(start.gpr[reg::k0], t.initial_sp);
    EXPECT_EQ(start.gpr[reg::gp], 0x08A12340u);
    EXPECT_EQ(start.gpr[reg::ra], 0u);
    EXPECT_EQ(start.gpr[reg::s0], 0u);
    EXPECT_EQ(start.pc, thread_a);
    // 0xE4 is the identity swizzle for the source prefixes: its two-bit fields, from the lowest,
    // read 0, 1, 2, 3, so each lane selects itself. The destination prefix has no bits set.
    EXPECT_EQ(start.vfpu_ctrl[orvix::vfpu_ctrl_s], 0xE4u);
    EXPECT_EQ(start.vfpu_ctrl[orvix::vfpu_ctrl_t], 0xE4u);
    EXPECT_EQ(start.vfpu_ctrl[orvix::vfpu_ctrl_d], 0u);
    EXPECT_EQ(t.state, ThreadState::Ready);
    // Starting a thread with an ordinary name must not touch this global, which belongs to the
    // thread named MPEGreadThread.
    EXPECT_EQ(mpeg_read_thread_arg, 0u);
}

TEST_F(ThreadCalls, StartErrorsAndTheRoomTheArgumentBlockNeeds) {
    ASSERT_EQ(create("worker", 0x200), 1u);
    const ThreadRecord& t = kernel.threads.at(1);
    EXPECT_EQ(call_now(sceKernelStartThread, {9, 0, 0}), 0x80020198u);
    // The block must leave 64 bytes above the stack bottom: 192 bytes do, 193 (208 rounded) do not.
    const std::uint32_t args = guest_buffer(256);
    // A 512-byte stack has 256 bytes below the initial sp, and 256 - 64 leaves 192 for the block.
    // 193 rounds to 208, which would leave 48.
    EXPECT_EQ(call_now(sceKernelStartThread, {1, 193, args}), 0x800200D3u);
    // Sixteen bytes would fit, so this refusal comes from the source address; it shares its code
    // with a block that is too large.
    EXPECT_EQ(call_now(sceKernelStartThread, {1, 16, 0x00000010}), 0x800200D3u);
    EXPECT_EQ(t.state, ThreadState::Dormant);
    EXPECT_TRUE(kernel.ready_queue.empty());
    // This succeeds because the refused starts left the thread dormant and queued nothing. Once it
    // is ready, a further start is refused with a different code.
    EXPECT_EQ(call_now(sceKernelStartThread, {1, 192, args}), 0u);
    EXPECT_EQ(kernel.ready_queue[0].context.gpr[reg::sp], t.initial_sp - 192 - 64);
    EXPECT_EQ(call_now(sceKernelStartThread, {1, 0, 0}), 0x800201A4u);
}

// With a null address the length is disregarded: sp drops by the usual 64 bytes and not by a
// further 176, and the thread sees 0 in both a0 and a1.
TEST_F(ThreadCalls, StartWithALengthButNoAddressCopiesNothing) {
    ASSERT_EQ(create("worker", 0x200), 1u);
    EXPECT_EQ(call_now(sceKernelStartThread, {1, 176, 0}), 0u);
    const AllegrexContext& start = kernel.ready_queue[0].context;
    EXPECT_EQ(start.gpr[reg::sp], kernel.threads.at(1).initial_sp - 64);
    EXPECT_EQ(start.gpr[reg::a0], 0u);
    EXPECT_EQ(start.gpr[reg::a1], 0u);
}

TEST_F(ThreadCalls, StartDiagnosticLineAndTheMpegReaderArgument) {
    orvix::test::ScopedEnv diag("MOX_THREAD_DIAG", std::string("0")); // on whatever the value
    ASSERT_EQ(create("MPEGreadThread", 0x1000), 1u);
    const std::uint32_t args = guest_buffer(32);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call_now(sceKernelStartThread, {1, 20, args}), 0u);
    // The 20 argument bytes round up to 32. The diagnostic line reports this base, not the final
    // sp that lies 64 bytes lower.
    const std::uint32_t sp_base = kernel.threads.at(1).initial_sp - 32;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[thread] start \"MPEGreadThread\" arg_size=20 arg_ptr=" + orvix::format_hex32(args) +
                  " sp=" + orvix::format_hex32(sp_base) + "\n");
    EXPECT_EQ(mpeg_read_thread_arg, sp_base);
    // The value is global state, and the plain start test expects it to be 0, so it is put back by
    // hand.
    mpeg_read_thread_arg = 0;
}

// A trace entry is added when its call returns. Thread 1 at priority 0x10 is more urgent than
// boot, so A's entry comes before "boot start=0", although boot made its call first.
TEST_F(ThreadCalls, AMoreUrgentThreadRunsBeforeStartReturns) {
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {guest_string("hi"), thread_a, 0x10, 0x1000, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"id", sceKernelGetThreadId, {}}});
    script(thread_a, "A", {{"id", sceKernelGetThreadId, {}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot create=1", "A id=1", "boot start=0", "boot id=0"}));
}

// At 0x20, A is not urgent enough to displace boot when started. Priority 0 succeeds without
// letting A in, but moving to 0x28 puts boot behind A, so A runs before that change call returns.
TEST_F(ThreadCalls, LoweringTheOwnPriorityYieldsToAMoreUrgentReadyThread) {
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {0, thread_a, 0x20, 0x1000, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"keep", sceKernelChangeThreadPriority, {0, 0}},
            {"lower", sceKernelChangeThreadPriority, {0, 0x28}}});
    script(thread_a, "A", {{"id", sceKernelGetThreadId, {}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot create=1", "boot start=0", "boot keep=0", "A id=1", "boot lower=0"}));
    EXPECT_EQ(kernel.threads.at(0).priority, 0x28u);
}

TEST_F(ThreadCalls, PriorityChangeErrorsInTheirOrder) {
    ASSERT_EQ(create("t", 0x200), 1u);
    EXPECT_EQ(call_now(sceKernelChangeThreadPriority, {7, 0x20}), 0x80020198u);
    EXPECT_EQ(call_now(sceKernelChangeThreadPriority, {1, 0x20}), 0x800201A2u); // dormant
    // The accepted range is 8 to 119 inclusive: the values just outside it are refused, and the
    // two ends are stored as given.
    for (const std::uint32_t priority : {7u, 120u}) {
        EXPECT_EQ(call_now(sceKernelChangeThreadPriority, {0, priority}), 0x80020193u);
    }
    for (const std::uint32_t priority : {8u, 119u}) {
        EXPECT_EQ(call_now(sceKernelChangeThreadPriority, {0, priority}), 0u);
        EXPECT_EQ(kernel.threads.at(0).priority, priority);
    }
}

// The delay gives a runnable thread the chance to run, yet A leaves no entry before "boot
// delay=0". Raising A to 0x10 while suspended does not start it either; the resume does, and A's
// entry precedes the resume's own.
TEST_F(ThreadCalls, SuspendedThreadsStayOutOfTheQueueUntilResumed) {
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {0, thread_a, 0x10, 0x1000, 0}},
            {"suspend-dormant", sceKernelSuspendThread, {1}},
            {"create", sceKernelCreateThread, {0, thread_a, 0x30, 0x1000, 0}},
            {"start", sceKernelStartThread, {2, 0, 0}},
            {"suspend", sceKernelSuspendThread, {2}},
            {"suspend-again", sceKernelSuspendThread, {2}},
            {"delay", sceKernelDelayThread, {1000}},
            {"change", sceKernelChangeThreadPriority, {2, 0x10}},
            {"resume", sceKernelResumeThread, {2}},
            {"resume-again", sceKernelResumeThread, {2}}});
    script(thread_a, "A", {{"id", sceKernelGetThreadId, {}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot create=1", "boot suspend-dormant=0x800201A2", "boot create=2", "boot start=0",
                            "boot suspend=0", "boot suspend-again=0x800201A3", "boot delay=0", "boot change=0",
                            "A id=2", "boot resume=0", "boot resume-again=0x800201A5"}));
}

TEST_F(ThreadCalls, SuspendAndResumeRefuseThreadZeroTheCallerAndUnknownThreads) {
    ASSERT_EQ(create("t", 0x200), 1u);
    kernel.threads.at(1).state = ThreadState::Exited;
    const std::pair<HleFunction, std::uint32_t> cases[] = {
        {sceKernelSuspendThread, 0x80020197},
        {sceKernelResumeThread, 0x80020197},
        {sceKernelSuspendThread, 0x80020198},
        {sceKernelResumeThread, 0x80020198},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The first two rows address thread 0, which is also the caller here, and the last two a
        // uid that does not exist; hence the two different error codes.
        const std::uint32_t thid = i < 2 ? 0 : 5;
        EXPECT_EQ(call_now(cases[i].first, {thid}), cases[i].second) << i;
    }
    // Thread 1 is made the caller although its state is Exited. The caller's code comes back
    // instead of the state error seen below, so the caller check comes before the state check.
    kernel.current_uid = 1;
    EXPECT_EQ(call_now(sceKernelSuspendThread, {1}), 0x80020197u);
    kernel.current_uid = 0;
    EXPECT_EQ(call_now(sceKernelSuspendThread, {1}), 0x800201A2u); // exited
}

// Cancelling returns the two stored wakeups and clears them; the next two are used up by two
// sleeps that return at once. The third sleep blocks until A wakes boot, and as boot is more
// urgent, its sleep returns before A's wakeup call does.
TEST_F(ThreadCalls, TwoWakeupsThenThreeSleepsOnlyTheThirdSleeps) {
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {0, thread_a, 0x30, 0x1000, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"wakeup", sceKernelWakeupThread, {0}},
            {"wakeup", sceKernelWakeupThread, {0}},
            {"cancel", sceKernelCancelWakeupThread, {0}},
            {"wakeup", sceKernelWakeupThread, {0}},
            {"wakeup", sceKernelWakeupThread, {0}},
            {"sleep", sleep_thread, {}},
            {"sleep", sleep_thread, {}},
            {"sleep", sleep_thread, {}}});
    script(thread_a, "A", {{"wakeup-boot", sceKernelWakeupThread, {0}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot create=1", "boot start=0", "boot wakeup=0", "boot wakeup=0", "boot cancel=2",
                            "boot wakeup=0", "boot wakeup=0", "boot sleep=0", "boot sleep=0", "boot sleep=0",
                            "A wakeup-boot=0"}));
}

TEST_F(ThreadCalls, SleepingWithNobodyToWakeStopsTheRun) {
    script(boot, "boot", {{"sleep", sleep_thread, {}}});
    run_from(boot);
    // A run in which no thread can become runnable ends with a stop reason instead of looping
    // forever.
    EXPECT_EQ(rt().stop_reason(), "PSP scheduler deadlock: every thread is sleeping");
}

// A is blocked on the semaphore, not asleep, so the wakeup succeeds without releasing it. After
// the signal lets A go, its cancel finds that one stored wakeup, and both entries precede "boot
// signal=0" because A is more urgent.
TEST_F(ThreadCalls, WakingASemaphoreWaiterOnlyCountsTheWakeup) {
    script(boot, "boot",
           {{"sema", sceKernelCreateSema, {0, 0, 0, 1, 0}},
            {"create", sceKernelCreateThread, {0, thread_a, 0x10, 0x1000, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"wakeup", sceKernelWakeupThread, {1}},
            {"signal", sceKernelSignalSema, {768, 1}}});
    script(thread_a, "A", {{"wait", wait_sema, {768, 1, 0}}, {"cancel", sceKernelCancelWakeupThread, {1}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot sema=768", "boot create=1", "boot start=0", "boot wakeup=0", "A wait=0", "A cancel=1",
                            "boot signal=0"}));
}

TEST_F(ThreadCalls, WakeupErrors) {
    ASSERT_EQ(create("t", 0x200), 1u);
    EXPECT_EQ(call_now(sceKernelWakeupThread, {4}), 0x80020198u);
    // Waking a dormant thread is an error, but cancelling its wakeups is allowed and reports a
    // count of 0.
    EXPECT_EQ(call_now(sceKernelWakeupThread, {1}), 0x800201A2u);
    EXPECT_EQ(call_now(sceKernelCancelWakeupThread, {4}), 0x80020198u);
    EXPECT_EQ(call_now(sceKernelCancelWakeupThread, {1}), 0u);
}

TEST_F(ThreadCalls, DelaysMoveTheThreadOnInGuestTime) {
    script(boot, "boot",
           {{"delay", sceKernelDelayThread, {1000}},
            {"t", system_time_low, {}},
            {"delay", sceKernelDelayThread, {0}},
            {"t", system_time_low, {}}});
    run_from(boot);
    // Guest time moves by exactly the requested 1000 microseconds, and a delay of 0 completes
    // without moving it.
    EXPECT_EQ(trace, (Trace{"boot delay=0", "boot t=1000", "boot delay=0", "boot t=1000"}));
}

TEST_F(ThreadCalls, DelaysOfThreadThreeWriteHangLines) {
    // A nonzero count switches the hang lines on. It is global, so it goes back to 0 before the
    // test ends.
    hang_line_count = 1;
    kernel.current_uid = 3;
    ctx().gpr[reg::ra] = 0x08804321;
    ::testing::internal::CaptureStderr();
    call_now(sceKernelDelayThread, {250});
    call_now(sceKernelDelayThreadCB, {250});
    // The same delay made by thread 0 must write nothing, so exactly two lines are expected, one
    // for each delay call of thread 3.
    kernel.current_uid = 0;
    call_now(sceKernelDelayThread, {250});
    hang_line_count = 0;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[hang] t=0 vblank=0 uid=3 delay us=250 ra=0x08804321\n"
                                                        "[hang] t=0 vblank=0 uid=3 delaycb us=250 ra=0x08804321\n");
}

// Uids 0 and -1 are refused as unknown threads, even though thread 0 exists. Waiting for the ready
// thread 1 lets A run to its end first, and waiting again after its exit returns immediately.
TEST_F(ThreadCalls, WaitingForTheEndOfAThread) {
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {0, thread_a, 0x30, 0x1000, 0}},
            {"wait-zero", sceKernelWaitThreadEnd, {0, 0}},
            {"wait-negative", sceKernelWaitThreadEnd, {0xFFFFFFFF, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"wait", sceKernelWaitThreadEnd, {1, 0}},
            {"wait-exited", sceKernelWaitThreadEnd, {1, 0}}});
    script(thread_a, "A", {{"id", sceKernelGetThreadId, {}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot create=1", "boot wait-zero=0x80020198", "boot wait-negative=0x80020198",
                            "boot start=0", "A id=1", "boot wait=0", "boot wait-exited=0"}));
}

// Thread 1 is created but never started, so its end cannot come. The stop reason names the uid
// being waited for.
TEST_F(ThreadCalls, WaitingForAThreadThatNeverEndsStopsTheRun) {
    script(
        boot, "boot",
        {{"create", sceKernelCreateThread, {0, thread_a, 0x30, 0x1000, 0}}, {"wait", sceKernelWaitThreadEnd, {1, 0}}});
    run_from(boot);
    EXPECT_EQ(rt().stop_reason(), "PSP thread wait deadlock on uid 1");
}

TEST_F(ThreadCalls, TerminateDeleteReleasesTheEndWaitersOfALiveThreadWithTheTerminationCode) {
    // Thread 2 is started first so that B is already asleep when A begins waiting for its end. Uid
    // 0 is boot itself, so that termination is refused.
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {0, thread_a, 0x10, 0x1000, 0}},
            {"create", sceKernelCreateThread, {0, thread_b, 0x10, 0x1000, 0}},
            {"start", sceKernelStartThread, {2, 0, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"self", sceKernelTerminateDeleteThread, {0}},
            {"unknown", sceKernelTerminateDeleteThread, {9}},
            {"terminate", sceKernelTerminateDeleteThread, {2}}});
    script(thread_a, "A", {{"wait", sceKernelWaitThreadEnd, {2, 0}}});
    script(thread_b, "B", {{"sleep", sleep_thread, {}}});
    run_from(boot);
    // A gets the termination code as the result of its wait. Although A is more urgent, boot's
    // terminate call returns first: releasing the waiter queues it without an immediate switch.
    EXPECT_EQ(trace, (Trace{"boot create=1", "boot create=2", "boot start=0", "boot start=0", "boot self=0x80020197",
                            "boot unknown=0x80020198", "boot terminate=0", "A wait=0x800201AC"}));
    EXPECT_EQ(kernel.threads.count(2), 0u);
    EXPECT_TRUE(kernel.thread_end_waiters.empty());
}

TEST_F(ThreadCalls, TerminateDeleteOfADormantThreadReleasesWithZero) {
    ASSERT_EQ(create("t", 0x200), 1u);
    // The waiter is queued by hand with a recognisable v0. Its change from 0x55 to 0 proves that
    // the release wrote a result, here 0 because the thread had not been started.
    WaitEntry waiter;
    waiter.uid = 0;
    waiter.context.gpr[reg::v0] = 0x55;
    kernel.thread_end_waiters[1].push_back(waiter);
    EXPECT_EQ(call_now(sceKernelTerminateDeleteThread, {1}), 0u);
    ASSERT_EQ(kernel.ready_queue.size(), 1u);
    EXPECT_EQ(kernel.ready_queue[0].context.gpr[reg::v0], 0u);
}

TEST_F(ThreadCalls, ExitDeleteErasesTheThreadAndReturnsItsStack) {
    const std::uint32_t low = kernel.stack_low;
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {0, thread_a, 0x10, 0x1000, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"delete", sceKernelDeleteThread, {1}}});
    // The exit happens in A's first step, so execution does not go on to thread_a + 4. By the time
    // boot's start returns, the record is gone and deleting uid 1 reports an unknown thread.
    harness().define(thread_a, "A", invoke(sceKernelExitDeleteThread, thread_a + 4, {0}));
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot create=1", "boot start=0", "boot delete=0x80020198"}));
    EXPECT_EQ(kernel.stack_low, low);
}

// No other thread is ready, so the exit ends the run. The record then stays in the table, marked
// Exited, instead of being erased as it is when another thread can go on.
TEST_F(ThreadCalls, ExitDeleteOfTheLastRunnableThreadKeepsItsRecord) {
    ASSERT_EQ(create("t", 0x200), 1u);
    kernel.current_uid = 1;
    kernel.threads.at(1).state = ThreadState::Running;
    call_now(sceKernelExitDeleteThread, {0});
    EXPECT_EQ(rt().stop_reason(), "All PSP threads completed");
    EXPECT_EQ(kernel.threads.at(1).state, ThreadState::Exited);
}

TEST_F(ThreadCalls, ExitThreadKeepsTheStatusAndAReturnLeavesIt) {
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {0, thread_a, 0x10, 0x1000, 0}},
            {"create", sceKernelCreateThread, {0, thread_b, 0x10, 0x1000, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"start", sceKernelStartThread, {2, 0, 0}}});
    // 0xFFFFFFF6 read as a signed 32-bit number is -10, the status expected below.
    harness().define(thread_a, "A", invoke(sceKernelExitThread, thread_a + 4, {0xFFFFFFF6}));
    // Returning through the ra given at start ends the thread as well, but leaves the exit status
    // at 0.
    harness().define(thread_b, "B", [](Runtime&, AllegrexContext& c) { c.pc = c.gpr[reg::ra]; });
    run_from(boot);
    EXPECT_EQ(kernel.threads.at(1).exit_status, -10);
    EXPECT_EQ(kernel.threads.at(1).state, ThreadState::Exited);
    EXPECT_EQ(kernel.threads.at(2).exit_status, 0);
    EXPECT_EQ(kernel.threads.at(2).state, ThreadState::Exited);
}

TEST_F(ThreadCalls, DeletingAThreadDropsItsWaitsAndCallbacksWithoutWakingAnyone) {
    ASSERT_EQ(create("t", 0x200), 1u);
    kernel.threads.at(1).state = ThreadState::Exited;
    SemaphoreRecord sema;
    // Thread 1 shares two of the wait lists with uid 4, so the test can tell the removal of one
    // entry from the clearing of a list.
    sema.waiters = {WaitEntry{1}, WaitEntry{4}};
    kernel.semaphores[768] = sema;
    kernel.event_flags[1536].waiters = {WaitEntry{1}};
    // The key is the thread being waited for and the entries are those waiting. Key 7 must
    // disappear once its list is empty, while key 8 stays for uid 4.
    kernel.thread_end_waiters[7] = {WaitEntry{1}};
    kernel.thread_end_waiters[8] = {WaitEntry{1}, WaitEntry{4}};
    // The last value given is the owning thread: callback 512 goes with thread 1, and 513 stays
    // with thread 0.
    kernel.callbacks[512] = CallbackRecord{512, "mine", 0x08800400, 0, 1};
    kernel.callbacks[513] = CallbackRecord{513, "boot's", 0x08800400, 0, 0};
    EXPECT_EQ(call_now(sceKernelDeleteThread, {1}), 0u);
    EXPECT_EQ(kernel.semaphores.at(768).waiters.size(), 1u);
    EXPECT_TRUE(kernel.event_flags.at(1536).waiters.empty());
    EXPECT_EQ(kernel.thread_end_waiters.count(7), 0u);
    EXPECT_EQ(kernel.thread_end_waiters.at(8).size(), 1u);
    EXPECT_EQ(kernel.callbacks.count(512), 0u);
    EXPECT_EQ(kernel.callbacks.count(513), 1u);
    EXPECT_TRUE(kernel.ready_queue.empty());
}

TEST_F(ThreadCalls, DeleteRefusesThreadZeroTheCallerAndLiveThreads) {
    ASSERT_EQ(create("t", 0x200), 1u);
    EXPECT_EQ(call_now(sceKernelDeleteThread, {0}), 0x800201A4u);
    EXPECT_EQ(call_now(sceKernelDeleteThread, {3}), 0x80020198u);
    kernel.threads.at(1).state = ThreadState::Waiting;
    EXPECT_EQ(call_now(sceKernelDeleteThread, {1}), 0x800201A4u);
    kernel.current_uid = 1;
    // Dormant would normally allow deletion, so this refusal comes from thread 1 being the caller.
    kernel.threads.at(1).state = ThreadState::Dormant;
    EXPECT_EQ(call_now(sceKernelDeleteThread, {1}), 0x800201A4u);
}

TEST_F(ThreadCalls, CurrentThreadAttributesCanOnlyBeSet) {
    EXPECT_EQ(call_now(sceKernelChangeCurrentThreadAttr, {0, 0x00800000}), 0u);
    // A nonzero first argument refuses the whole call, so the 0x10 passed with it does not reach
    // the attribute word set above.
    EXPECT_EQ(call_now(sceKernelChangeCurrentThreadAttr, {0x1, 0x10}), 0x800200D2u);
    EXPECT_EQ(kernel.threads.at(0).attr, 0x00800000u);
}

} // namespace
} // namespace mox::test
