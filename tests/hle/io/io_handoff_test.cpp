/*
 * Checks what happens when a read delivers bytes from a virtual sector range while another thread
 * is ready: the reader parks, the best ready thread takes over, and the reader becomes ready again
 * after that thread's dispatch at the pc it was switched to. Pending entries sit in
 * kernel.io_handoffs under the reader's uid, and orvix::post_dispatch_hook is cleared once the
 * table empties. Some tests run guest bodies through the dispatcher and compare the trace. Others
 * call the read and the release directly, and so must first set the return address and queue the
 * outgoing thread by hand.
 */
#include "hle/io/io_handoff.h"
#include "runtime/current_thread.h"
#include "runtime/time_slice.h"
#include "tests/hle/io/io_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace mox::test {
namespace {

using orvix::test::ScopedEnv;
using Trace = std::vector<std::string>;

constexpr std::uint32_t stub_read = 0x08A00100;

class IoHandoff : public IoFixture {
protected:
    // The import has to sit at stub_read, because read_call reaches the handler by setting pc to
    // that address.
    IoHandoff() { harness().define_import<240, "IoFileMgrForUser", 0x6A638D83>(stub_read); }

    // A range over the leading sectors: every read delivers zeros.
    std::uint32_t zero_range() { return open("disc0:/sce_lbn0x0_size0x10000", 1); }

    // Builds a guest body that only loads the arguments and jumps to the stub, so the read itself
    // happens in the following dispatch. return_pc goes into ra, which is where the reader resumes
    // after a hand-off.
    static orvix::test::Behaviour read_call(std::uint32_t fd, std::uint32_t count, std::uint32_t return_pc) {
        return [=](Runtime&, AllegrexContext& c) {
            c.gpr[reg::a0] = fd;
            c.gpr[reg::a1] = scratch_buffer;
            c.gpr[reg::a2] = count;
            c.gpr[reg::ra] = return_pc;
            c.pc = stub_read;
        };
    }

    // The lookup uses at(), so asking for a deleted thread throws instead of returning "other".
    std::string state_of(std::uint32_t uid) {
        switch (kernel.threads.at(uid).state) {
        case ThreadState::Parked: return "parked";
        case ThreadState::Ready: return "ready";
        case ThreadState::Running: return "running";
        default: return "other";
        }
    }

    // The pointer refers into the ready queue itself, so use it before anything changes the queue.
    // Null means the thread is not queued.
    const ReadyEntry* ready_entry(std::uint32_t uid) {
        const auto it = std::find_if(kernel.ready_queue.begin(), kernel.ready_queue.end(),
                                     [uid](const ReadyEntry& e) { return e.uid == uid; });
        return it == kernel.ready_queue.end() ? nullptr : &*it;
    }

    // The thread uid becomes the running one with live registers resuming at pc.
    void make_running(std::uint32_t uid, std::uint32_t pc, std::uint32_t ra) {
        // A running thread must not stay queued as well, or a later switch could pick it a second
        // time.
        std::erase_if(kernel.ready_queue, [uid](const ReadyEntry& e) { return e.uid == uid; });
        kernel.current_uid = uid;
        kernel.threads.at(uid).state = ThreadState::Running;
        // The runtime keeps its own current thread beside kernel.current_uid, so both are set
        // together.
        orvix::set_current_thread(uid, kernel.threads.at(uid).name);
        // This overwrites the live registers. Save the outgoing thread first, for example with
        // make_thread_ready, or its context is lost.
        ctx() = AllegrexContext{};
        ctx().pc = pc;
        ctx().gpr[reg::ra] = ra;
    }

    // sceIoRead of count bytes from fd by the running thread, called as its handler is. v0 is the reader's result
    // only when no hand-off happened: otherwise the live registers are those of the thread switched to.
    std::uint32_t read_now(std::uint32_t fd, std::uint32_t count) { return read(fd, count); }
};

// Follows one hand-off from end to end. The boot thread reads and parks, B runs B1 and then B2,
// and boot continues at 0x08800004 only after B has exited: the release makes the reader ready but
// does not interrupt B.
TEST_F(IoHandoff, TheReaderResumesAfterOneDispatchOfTheThreadSwitchedTo) {
    const std::uint32_t fd = zero_range();
    spawn(1, "B", 0x20, 0x08800100);
    body(0x08800000, "boot", read_call(fd, 16, 0x08800004));
    // v0 comes from the context saved when the reader parked, so it must carry the 16 bytes read
    // although other code ran in between.
    body(0x08800004, "boot-resumed", [this](Runtime& r, AllegrexContext& c) {
        trace.push_back("v0=" + std::to_string(c.gpr[reg::v0]));
        call(stub_exit, 0x08800008)(r, c);
    });
    body(0x08800100, "B1", [this](Runtime&, AllegrexContext& c) {
        // The release comes after the dispatch, so the reader is still parked while B1 itself is
        // running.
        trace.push_back(state_of(0));
        c.pc = 0x08800104;
    });
    body(0x08800104, "B2", [this](Runtime& r, AllegrexContext& c) {
        trace.push_back(state_of(0));
        // The only entry went with B1's dispatch, and the hook is removed along with the last
        // entry.
        trace.push_back(orvix::post_dispatch_hook == nullptr ? "no hook" : "hook");
        call(stub_exit, 0x08800108)(r, c);
    });
    run_from(0x08800000);
    EXPECT_EQ(trace, (Trace{"boot", "B1", "parked", "B2", "ready", "no hook", "boot-resumed", "v0=16"}));
    EXPECT_TRUE(kernel.io_handoffs.empty());
    // A position of exactly 16 shows that resuming the reader did not repeat the read.
    EXPECT_EQ(io().virtual_ranges.at(fd).position, 16u);
}

TEST_F(IoHandoff, ArmAndReleaseLines) {
    const std::uint32_t fd = zero_range();
    spawn(1, "B", 0x20, 0x08800100);
    body(0x08800000, "boot", read_call(fd, 16, 0x08800004));
    body(0x08800004, "boot-resumed", call(stub_exit, 0x08800008));
    body(0x08800100, "B", call(stub_exit, 0x08800104));
    ScopedEnv diag("MOX_IO_HANDOFF_DIAG", std::string("1"));
    ::testing::internal::CaptureStderr();
    run_from(0x08800000);
    // In these lines "worker" is the parked reader and "submitter" the thread switched to. The
    // release pc is B's entry, the address at which B was about to resume.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io-handoff] arm worker=0 submitter=1 release_pc=0x08800100\n"
                                                        "[io-handoff] release worker=0 release_pc=0x08800100\n");
    EXPECT_EQ(trace, (Trace{"boot", "B", "boot-resumed"}));
}

TEST_F(IoHandoff, TwoReadersParkedOnTheSameThreadAndPcAreReleasedByOneDispatch) {
    const std::uint32_t fd = zero_range();
    spawn(1, "R", 0x30, 0x08800100);
    spawn(2, "T", 0x10, 0x08800200);
    // read_now bypasses the stub, so ra is set by hand. It becomes the pc at which the parked
    // reader resumes.
    ctx().gpr[reg::ra] = 0x08800004;
    read_now(fd, 16); // the boot thread parks; T (the best) takes over at its entry
    ASSERT_EQ(kernel.current_uid, 2u);
    ASSERT_EQ(ctx().pc, 0x08800200u);

    // T has not run yet, so its saved pc is still 0x08800200. The second switch therefore resumes
    // it at the same address, and both entries wait for the same dispatch.
    make_thread_ready(2, ctx()); // T goes back to the queue untouched, and R reads
    make_running(1, 0x08800100, 0x08800104);
    read_now(fd, 32);
    ASSERT_EQ(kernel.current_uid, 2u);
    ASSERT_EQ(kernel.io_handoffs.size(), 2u);
    // Entries are keyed by the reader (0 and 1), while switched_to_uid names the thread they wait
    // for, which is 2 for both.
    EXPECT_EQ(kernel.io_handoffs.at(0).switched_to_uid, 2u);
    EXPECT_EQ(kernel.io_handoffs.at(1).release_pc, 0x08800200u);

    body(0x08800200, "T", [](Runtime&, AllegrexContext& c) { c.pc = 0x08800204; });
    // The last argument limits the run to one dispatch, which must be enough to release both
    // readers.
    orvix::run(rt(), 0x08800200, 1);
    EXPECT_EQ(trace, (Trace{"T"}));
    EXPECT_TRUE(kernel.io_handoffs.empty());
    EXPECT_EQ(orvix::post_dispatch_hook, nullptr);
    // Each reader gets back its own result and return address: 16 bytes at 0x08800004 for boot, 32
    // bytes at 0x08800104 for R.
    for (const auto& [uid, v0, pc] : {std::tuple{0u, 16u, 0x08800004u}, std::tuple{1u, 32u, 0x08800104u}}) {
        SCOPED_TRACE(uid);
        EXPECT_EQ(state_of(uid), "ready");
        const ReadyEntry* entry = ready_entry(uid);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->context.gpr[reg::v0], v0);
        EXPECT_EQ(entry->context.pc, pc);
    }
}

TEST_F(IoHandoff, OnlyTheMatchingDispatchReleases) {
    const std::uint32_t fd = zero_range();
    spawn(1, "T", 0x20, 0x08800200);
    ctx().gpr[reg::ra] = 0x08800004;
    read_now(fd, 16);
    ASSERT_EQ(kernel.io_handoffs.size(), 1u);
    // The pc and the thread must both match while the thread switched to still exists. These two
    // calls get one of them wrong each time, so the reader stays parked and the hook stays in
    // place.
    release_io_handoff(rt(), ctx(), 0x08800204, 1); // another pc
    release_io_handoff(rt(), ctx(), 0x08800200, 3); // another thread
    EXPECT_EQ(state_of(0), "parked");
    EXPECT_EQ(orvix::post_dispatch_hook, &release_io_handoff);
    release_io_handoff(rt(), ctx(), 0x08800200, 1);
    EXPECT_EQ(state_of(0), "ready");
    EXPECT_EQ(orvix::post_dispatch_hook, nullptr);
}

TEST_F(IoHandoff, NoHandOffWithoutBytesForHostStreamsOrWithoutAReadyThread) {
    write_file("f.bin", "0123456789");
    const std::uint32_t file = open("disc0:/f.bin", 1);
    const std::uint32_t range = open("disc0:/sce_lbn0x0_size0x10", 1);
    ctx().gpr[reg::ra] = 0x08800004;
    // With pc on the stub, a hand-off or a resume at ra would show as a changed pc.
    ctx().pc = stub_read;

    EXPECT_EQ(read_now(range, 16), 16u); // nothing is ready: the reader keeps running
    EXPECT_EQ(state_of(0), "running");
    EXPECT_EQ(ctx().pc, stub_read);

    // From here a thread is ready, so only the missing bytes or the kind of stream can prevent the
    // hand-off. The first read took all 0x10 bytes of the range.
    spawn(1, "T", 0x20, 0x08800200);
    EXPECT_EQ(read_now(range, 16), 0u); // the range is used up: no bytes
    EXPECT_EQ(read_now(range, 0), 0u);
    EXPECT_EQ(read_now(file, 4), 4u); // a host stream
    EXPECT_EQ(state_of(0), "running");
    EXPECT_EQ(kernel.current_uid, 0u);
    EXPECT_TRUE(kernel.io_handoffs.empty());
    EXPECT_EQ(orvix::post_dispatch_hook, nullptr);
}

TEST_F(IoHandoff, WhenTheSwitchFindsNoThreadTheReaderContinuesAtItsReturnAddress) {
    const std::uint32_t fd = zero_range();
    spawn(1, "S", 0x20, 0x08800200);
    kernel.threads.at(1).suspended = 1; // queued, so selection sees it, but the switch drops it
    ctx().gpr[reg::ra] = 0x08800004;
    ctx().pc = stub_read;
    // The reader gets its own context back, so v0 in the live registers is its result again.
    EXPECT_EQ(read_now(fd, 16), 16u);
    // Unlike a read that never tries to switch, which leaves pc on the stub, this one has already
    // moved pc to the return address.
    EXPECT_EQ(ctx().pc, 0x08800004u);
    EXPECT_EQ(state_of(0), "running");
    EXPECT_EQ(kernel.current_uid, 0u);
    EXPECT_TRUE(kernel.io_handoffs.empty());
}

TEST_F(IoHandoff, AThreadSwitchedToThatIsDeletedFirstStillReleasesTheReader) {
    const std::uint32_t fd = zero_range();
    spawn(1, "T", 0x20, 0x08800200);
    ctx().gpr[reg::ra] = 0x08800004;
    read_now(fd, 16);
    ASSERT_EQ(kernel.current_uid, 1u);

    // A more urgent thread runs before T's next dispatch and deletes it.
    spawn(2, "U", 0x10, 0x08800300);
    kernel.threads.erase(1);
    // Boot is parked and T is gone, which leaves U as the thread to pick.
    ASSERT_TRUE(switch_to_next_thread(ctx()));
    ASSERT_EQ(kernel.current_uid, 2u);
    body(0x08800300, "U", [](Runtime&, AllegrexContext& c) { c.pc = 0x08800304; });
    ScopedEnv diag("MOX_IO_HANDOFF_DIAG", std::string("1"));
    ::testing::internal::CaptureStderr();
    // U matches neither the uid nor the pc of the entry. It releases the reader because uid 1 no
    // longer exists; otherwise boot would wait for a dispatch that can't come.
    orvix::run(rt(), 0x08800300, 1);
    // The line shows the pc of the dispatch that released the reader, not the 0x08800200 it was
    // waiting for.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[io-handoff] release worker=0 release_pc=0x08800300\n");
    EXPECT_EQ(state_of(0), "ready");
    EXPECT_TRUE(kernel.io_handoffs.empty());
    EXPECT_EQ(orvix::post_dispatch_hook, nullptr);
}

TEST_F(IoHandoff, AReaderReadiedOrDeletedMeanwhileOnlyLosesItsEntry) {
    const std::uint32_t fd = zero_range();
    kernel.threads.at(0).priority = 0x40; // once readied, the boot thread never runs before T
    spawn(1, "T", 0x20, 0x08800200);
    spawn(2, "R", 0x30, 0x08800100);
    ctx().gpr[reg::ra] = 0x08800004;
    read_now(fd, 16); // boot parks, T runs
    AllegrexContext other{};
    other.pc = 0x08800040;
    // This queues the reader with a different context but leaves its entry in the table.
    make_thread_ready(0, other); // another handler readies the reader
    make_thread_ready(1, ctx());
    make_running(2, 0x08800100, 0x08800104);
    read_now(fd, 16); // R parks, T runs again at the same pc
    kernel.threads.erase(2);
    // Neither readying nor deleting a reader removes its entry, so the release has to check the
    // state of each reader it finds.
    ASSERT_EQ(kernel.io_handoffs.size(), 2u);

    ScopedEnv diag("MOX_IO_HANDOFF_DIAG", std::string("1"));
    ::testing::internal::CaptureStderr();
    release_io_handoff(rt(), ctx(), 0x08800200, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(kernel.io_handoffs.empty());
    ASSERT_NE(ready_entry(0), nullptr);
    // A release that readied boot again would have left 0x08800004 here, the return address of its
    // read.
    EXPECT_EQ(ready_entry(0)->context.pc, 0x08800040u); // untouched by the release
}

TEST_F(IoHandoff, TheTableOutlivesAProfileReset) {
    const std::uint32_t fd = zero_range();
    spawn(1, "T", 0x20, 0x08800200);
    ctx().gpr[reg::ra] = 0x08800004;
    read_now(fd, 16);
    // A second install must keep the table, because the entry is what gets the parked boot thread
    // ready again.
    install_profile(rt(), image_end);
    EXPECT_EQ(kernel.io_handoffs.size(), 1u);
}

} // namespace
} // namespace mox::test
