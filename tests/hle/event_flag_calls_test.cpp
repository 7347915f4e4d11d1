/*
 * Checks the event flag calls in two ways. Where the order of threads matters, a test scripts a
 * boot thread and up to two waiters, runs them from the boot address and compares the trace, which
 * gets one line for each finished call in the order the calls return. Elsewhere call_now runs a
 * single handler and the test looks at its result, the flag record or guest memory. The first flag
 * of a test gets uid 1536 and the next 1537, and the tests write these numbers out, so a flag has
 * to be created before anything else refers to it.
 */
#include "hle/kernel/event_flag_calls.h"
#include "hle/kernel/game_addresses.h"
#include "hle/kernel/thread_calls.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

using Trace = std::vector<std::string>;

// Entry addresses of the scripted threads. script() ties a script to its address, and the same
// address passed to sceKernelCreateThread makes the new thread run it.
constexpr std::uint32_t boot = 0x08800000;
constexpr std::uint32_t thread_a = 0x08810000;
constexpr std::uint32_t thread_b = 0x08820000;

class EventFlags : public KernelFixture {
protected:
    // The diagnostic counters live outside the fixture. Without this reset, event numbers such as
    // #1 and the lines due at 2000 and 5000 calls would depend on which tests ran before.
    EventFlags() { event_flag_diag_counters = {}; }

    // Creates a flag with attributes 0x200 and no option block, and returns its uid or the error.
    std::uint32_t create(const std::string& name, std::uint32_t pattern) {
        return call_now(sceKernelCreateEventFlag, {guest_string(name), 0x200, pattern, 0});
    }

    // Reads flag 1536 and no other; at() throws if that flag does not exist.
    std::uint32_t pattern() { return kernel.event_flags.at(1536).pattern; }
    std::uint32_t read(std::uint32_t address) { return rt().memory.read32(address); }

    // Threads A (bits 0x3, AND, clearing them) and B (bit 0x1, OR) wait on flag 1536 (pattern 0), the first named
    // first; then the boot thread sets 0x3.
    void waiters_then_set(bool a_first) {
        // Thread uids follow the order of creation, so uid 1 is the first named thread and uid 2
        // the second. Swapping the entry addresses here is enough to swap the waiting order, while
        // the names A and B in the trace stay with their scripts.
        const std::uint32_t first = a_first ? thread_a : thread_b;
        const std::uint32_t second = a_first ? thread_b : thread_a;
        script(boot, "boot",
               {{"flag", sceKernelCreateEventFlag, {0, 0, 0, 0}},
                {"create", sceKernelCreateThread, {0, first, 0x10, 0x1000, 0}},
                {"create", sceKernelCreateThread, {0, second, 0x10, 0x1000, 0}},
                {"start", sceKernelStartThread, {1, 0, 0}},
                {"start", sceKernelStartThread, {2, 0, 0}},
                {"set", sceKernelSetEventFlag, {1536, 0x3}}});
        script(thread_a, "A", {{"wait", wait_event_flag, {1536, 0x3, 0x20, result_a}}});
        script(thread_b, "B", {{"wait", wait_event_flag, {1536, 0x1, 0x01, result_b}}});
    }

    // One result word for each waiter. The words are allocated after the base fixture is built,
    // and a word that still reads 0 after a run shows that its wait never completed.
    const std::uint32_t result_a = guest_buffer(4);
    const std::uint32_t result_b = guest_buffer(4);
};

// Setting 0x3 makes the pattern 0x3. A is tested first, matches, receives 0x3 and clears its bits,
// so B is tested against 0 and keeps waiting.
TEST_F(EventFlags, AClearingWaiterFirstLeavesTheNextUnsatisfied) {
    waiters_then_set(true);
    run_from(boot);
    // The woken thread's line stands before the setter's: A finishes its wait before
    // sceKernelSetEventFlag returns to the boot script. B has no line because its wait does not
    // return.
    EXPECT_EQ(trace, (Trace{"boot flag=1536", "boot create=1", "boot create=2", "boot start=0", "boot start=0",
                            "A wait=0", "boot set=0"}));
    EXPECT_EQ(read(result_a), 0x3u);
    EXPECT_EQ(read(result_b), 0u);
    EXPECT_EQ(pattern(), 0u);
    EXPECT_EQ(kernel.event_flags.at(1536).waiters.size(), 1u);
}

// B is tested first here, matches on bit 0x1 and clears nothing, so A still finds the full 0x3.
// Both receive 0x3, and A's clearing then leaves 0.
TEST_F(EventFlags, TheOtherOrderSatisfiesBoth) {
    waiters_then_set(false);
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot flag=1536", "boot create=1", "boot create=2", "boot start=0", "boot start=0",
                            "B wait=0", "A wait=0", "boot set=0"}));
    EXPECT_EQ(read(result_a), 0x3u);
    EXPECT_EQ(read(result_b), 0x3u);
    EXPECT_EQ(pattern(), 0u);
}

TEST_F(EventFlags, ImmediateWaitsPollsAndTheirClearing) {
    struct Case {
        HleFunction handler;
        std::uint32_t start, bits, mode, result, seen, after;
    };
    // Each row gives the starting pattern, the call, and then the result, the word written and the
    // pattern left. For mode 0x20, 0x7 without 0x3 leaves 0x4. For mode 0x31, removing bit 0x1
    // alone would leave 0x6, so the final 0 shows that clearing the whole pattern wins. For 0x9 in
    // OR mode the shared bit 0x1 is enough, though bit 0x8 is missing.
    const Case cases[] = {
        {wait_event_flag, 0x7, 0x3, 0x00, 0, 0x7, 0x7},                 // AND, no clearing
        {wait_event_flag, 0x7, 0x9, 0x01, 0, 0x7, 0x7},                 // OR
        {wait_event_flag, 0x7, 0x3, 0x20, 0, 0x7, 0x4},                 // the requested bits
        {wait_event_flag, 0x7, 0x3, 0x10, 0, 0x7, 0x0},                 // the whole pattern
        {wait_event_flag, 0x7, 0x1, 0x31, 0, 0x7, 0x0},                 // both
        {wait_event_flag, 0x7, 0x1, 0x02, 0x800201B1, 0, 0x7},          // an unknown mode bit
        {wait_event_flag, 0x7, 0x0, 0x00, 0x800201B1, 0, 0x7},          // no bits
        {sceKernelPollEventFlag, 0x7, 0x3, 0x02, 0, 0x7, 0x7},          // polls ignore unknown mode bits: AND
        {sceKernelPollEventFlag, 0x7, 0x0, 0x10, 0, 0x7, 0x0},          // no bits match at once in AND mode
        {sceKernelPollEventFlag, 0x7, 0x0, 0x01, 0x800201AF, 0x7, 0x7}, // and never in OR mode
        {sceKernelPollEventFlag, 0x5, 0x2, 0x20, 0x800201AF, 0x5, 0x5}, // a failed poll still writes the pattern
    };
    const std::uint32_t out = guest_buffer(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " mode " + std::to_string(c.mode));
        // Dropping the flags and winding the uid back makes every case create flag 1536 again,
        // which the call below and pattern() rely on.
        kernel.event_flags.clear();
        kernel.next_event_flag_uid = 1536;
        ASSERT_EQ(create("f", c.start), 1536u);
        // Zeroed so that a 0 read back means the handler wrote nothing, as the two rejected waits
        // must.
        rt().memory.write32(out, 0);
        EXPECT_EQ(call_now(c.handler, {1536, c.bits, c.mode, out}), c.result);
        EXPECT_EQ(read(out), c.seen);
        EXPECT_EQ(pattern(), c.after);
    }
}

TEST_F(EventFlags, AResultAddressOfZeroOrOutsideGuestMemoryIsSkipped) {
    ASSERT_EQ(create("f", 0x1), 1536u);
    EXPECT_EQ(call_now(wait_event_flag, {1536, 0x1, 0, 0}), 0u);
    EXPECT_EQ(call_now(sceKernelPollEventFlag, {1536, 0x1, 0, 0x00000100}), 0u);
    // The error comes from the match, not from the address: the pattern is 0x1 and bit 0x2 is not
    // set.
    EXPECT_EQ(call_now(sceKernelPollEventFlag, {1536, 0x2, 0, 0x0BFFFFFE}), 0x800201AFu);
}

TEST_F(EventFlags, TheUmdStreamFlagIsCreatedWithBitZeroSet) {
    ASSERT_EQ(create("UmdStreamEventFlag", 0x10), 1536u);
    // 0x10 with bit 0 added is 0x11. The initial pattern in the record stays as the caller passed
    // it, without the added bit.
    EXPECT_EQ(pattern(), 0x11u);
    EXPECT_EQ(kernel.event_flags.at(1536).initial_pattern, 0x10u);
    EXPECT_EQ(kernel.event_flags.at(1536).attributes, 0x200u);
    // A name address of 0 is accepted, and the flag then gets a default name.
    EXPECT_EQ(call_now(sceKernelCreateEventFlag, {0, 0, 0, 0}), 1537u);
    EXPECT_EQ(kernel.event_flags.at(1537).name, "event_flag");
}

TEST_F(EventFlags, ClearKeepsTheMaskedBitsAndWakesNobody) {
    ASSERT_EQ(create("f", 0xF0), 1536u);
    // Put into the list by hand, with no thread behind it, so the size check further down shows
    // whether a clear removed it.
    kernel.event_flags.at(1536).waiters.push_back(WaitEntry{1, {}, 0x10, 0, 0});
    // The argument is the mask of bits to keep, not of bits to remove: 0xF0 and 0x30 leave 0x30,
    // and a mask of 0 empties the pattern.
    EXPECT_EQ(call_now(sceKernelClearEventFlag, {1536, 0x30}), 0u);
    EXPECT_EQ(pattern(), 0x30u);
    EXPECT_EQ(call_now(sceKernelClearEventFlag, {1536, 0}), 0u);
    EXPECT_EQ(pattern(), 0u);
    EXPECT_EQ(kernel.event_flags.at(1536).waiters.size(), 1u);
    EXPECT_EQ(call_now(sceKernelClearEventFlag, {1537, 0}), 0x8002019Au);
}

TEST_F(EventFlags, DeletionReleasesTheWaitersOldestFirst) {
    // The waiters want different bits and no bit is ever set, so only the deletion can end their
    // waits. Both return 0x800201A7, in the order they began to wait and before the delete itself
    // returns. The later calls find no flag 1536 and give 0x8002019A, including the wait, which
    // returns at once rather than blocking.
    script(boot, "boot",
           {{"flag", sceKernelCreateEventFlag, {0, 0, 0, 0}},
            {"create", sceKernelCreateThread, {0, thread_a, 0x10, 0x1000, 0}},
            {"create", sceKernelCreateThread, {0, thread_b, 0x10, 0x1000, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"start", sceKernelStartThread, {2, 0, 0}},
            {"delete", sceKernelDeleteEventFlag, {1536}},
            {"delete", sceKernelDeleteEventFlag, {1536}},
            {"set", sceKernelSetEventFlag, {1536, 1}},
            {"wait", wait_event_flag, {1536, 1, 0, 0}},
            {"poll", sceKernelPollEventFlag, {1536, 1, 0, 0}}});
    script(thread_a, "A", {{"wait", wait_event_flag, {1536, 0x1, 0, result_a}}});
    script(thread_b, "B", {{"wait", wait_event_flag, {1536, 0x2, 0, result_b}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot flag=1536", "boot create=1", "boot create=2", "boot start=0", "boot start=0",
                            "A wait=0x800201A7", "B wait=0x800201A7", "boot delete=0", "boot delete=0x8002019A",
                            "boot set=0x8002019A", "boot wait=0x8002019A", "boot poll=0x8002019A"}));
}

TEST_F(EventFlags, AWaitWithNobodyToSetStopsTheRun) {
    // The boot thread is the only thread, so once it blocks nothing is left to run and the
    // scheduler ends the run with a reason that names the flag.
    script(boot, "boot",
           {{"flag", sceKernelCreateEventFlag, {0, 0, 0, 0}}, {"wait", wait_event_flag, {1536, 1, 0, 0}}});
    run_from(boot);
    EXPECT_EQ(rt().stop_reason(), "PSP scheduler deadlock while waiting for event flag 1536");
}

TEST_F(EventFlags, FlagDiagnosticLinesNameTheirFlag) {
    // The value is the name of the flag to follow. Both flags get the same set call below, but
    // only the one called Traced may produce a line.
    orvix::test::ScopedEnv diag("MOX_FLAG_DIAG", std::string("Traced"));
    ASSERT_EQ(create("Traced", 0x1), 1536u);
    ASSERT_EQ(create("Other", 0x1), 1537u);
    ctx().gpr[reg::ra] = 0x08805550;
    ::testing::internal::CaptureStderr();
    call_now(sceKernelSetEventFlag, {1536, 0x6});
    call_now(sceKernelSetEventFlag, {1537, 0x6});
    call_now(wait_event_flag, {1536, 0x8, 0x01, 0}); // no match: the thread waits and the boot thread deadlocks
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[flag] SET \"Traced\" bits=0x00000006 pattern 0x00000001 -> 0x00000007 uid=0 ra=0x08805550\n"
              "[flag] WAIT \"Traced\" pattern=0x00000007 req=0x00000008 mode=0x00000001 matched=0 uid=0 "
              "ra=0x08805550\n");
}

TEST_F(EventFlags, WorldFlagLinesCarryTheStreamManagerState) {
    orvix::test::ScopedEnv diag("MOX_WORLD_DIAG", std::string("1"));
    orvix::GuestMemory& m = rt().memory;
    const std::uint32_t manager = 0x08B60000;
    m.write32(stream_manager_slot, manager);
    // A queue head that points at itself is an empty list and prints queue_empty=1; the nonzero
    // free list below prints free_empty=0.
    m.write32(manager + stream_manager_queue, manager + stream_manager_queue); // empty
    m.write32(manager + stream_manager_free_list, 0x08B61000);
    m.write32(manager + stream_manager_busy, 0x2A);
    m.copy_in(stream_message_text, "loading", 8);
    ASSERT_EQ(create("WorldStreamEventFlag", 0x1), 1536u);
    ctx().gpr[reg::ra] = 0x08806660;
    ::testing::internal::CaptureStderr();
    call_now(sceKernelSetEventFlag, {1536, 0x4});
    // With no manager in the slot, the SET line is still printed but ends after ra, since there is
    // no state to read.
    m.write32(stream_manager_slot, 0);
    call_now(sceKernelSetEventFlag, {1536, 0x8});
    call_now(sceKernelClearEventFlag, {1536, 0x5});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[world] SET bits=0x00000004 pattern 0x00000001 -> 0x00000005 uid=0 ra=0x08806660 queue_empty=1 "
              "free_empty=0 busy=0x0000002A msg=\"loading\"\n"
              "[world] SET bits=0x00000008 pattern 0x00000005 -> 0x0000000D uid=0 ra=0x08806660\n"
              "[world] CLEAR mask=0x00000005 pattern 0x0000000D -> 0x00000005 uid=0 ra=0x08806660\n");
}

TEST_F(EventFlags, TheGateNudgeMovesTheStreamGateOnUmdStreamSets) {
    orvix::test::ScopedEnv nudge("MOX_GATE_NUDGE", std::string("1"));
    orvix::test::ScopedEnv busy("MOX_GATE_NUDGE_BUSY", std::string("1"));
    orvix::test::ScopedEnv stream("MOX_STREAM_DIAG", std::string("1"));
    orvix::GuestMemory& m = rt().memory;
    m.write32(stream_gate_counter, 1);
    // The nudge clears the three low bytes and must leave the fourth, so 0x01010101 ends as
    // 0x01000000.
    m.write32(stream_gate_flag_a, 0x01010101); // flag bytes a, b and busy, and one more
    ASSERT_EQ(create("UmdStreamEventFlag", 0), 1536u);
    ctx().gpr[reg::ra] = 0x08807770;
    kernel.clock.time_us = 99;
    ::testing::internal::CaptureStderr();
    call_now(sceKernelSetEventFlag, {1536, 0x1}); // not the gate bit
    EXPECT_EQ(m.read32(stream_gate_counter), 1u);
    // The first set of bit 0x2 raises the counter from 1 to 2 and the second finds it at its
    // limit. Both print a numbered stream line, while the earlier set of bit 0x1 printed none and
    // left the counter alone.
    call_now(sceKernelSetEventFlag, {1536, 0x2});
    call_now(sceKernelSetEventFlag, {1536, 0x2});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[stream] event #1 uid=0 ra=0x08807770 t=99\n"
                                                        "[stream] event #2 uid=0 ra=0x08807770 t=99\n");
    EXPECT_EQ(m.read32(stream_gate_counter), 2u); // never raised past 2
    EXPECT_EQ(m.read32(stream_gate_flag_a), 0x01000000u);
}

TEST_F(EventFlags, WaitAndPollStatisticsComeEveryTwoAndFiveThousand) {
    orvix::test::ScopedEnv wait_diag("MOX_WAIT_DIAG", std::string("1"));
    orvix::test::ScopedEnv poll_diag("MOX_POLL_DIAG", std::string("1"));
    // A flag of this name starts with bit 0 set although 0 is passed. Each wait for 0x1 therefore
    // matches at once, giving matched=2000 and blocked=0, and each poll for 0x2 fails. One line of
    // each kind shows that the calls in between print nothing.
    ASSERT_EQ(create("UmdStreamEventFlag", 0), 1536u);
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 2000; ++i) {
        call_now(wait_event_flag, {1536, 0x1, 0x01, 0});
    }
    for (int i = 0; i < 5000; ++i) {
        call_now(sceKernelPollEventFlag, {1536, 0x2, 0x01, 0});
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[wait] UmdStreamEventFlag matched=2000 blocked=0 pattern=0x00000001 req=0x00000001 mode=0x00000001\n"
              "[poll] #5000 uid=0 flag=\"UmdStreamEventFlag\" pattern=0x00000001 req=0x00000002 mode=0x00000001\n");
}

} // namespace
} // namespace mox::test
