// The ten functions of the kernel's services that the game does not import, and so no guest program of ours can
// call: each is reached here through its registered (module, NID) pair.

#include "runtime/hle_dispatch.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

class UnimportedNids : public KernelFixture {
protected:
    std::uint32_t call(const char* module, std::uint32_t nid, std::vector<std::uint32_t> args = {}) {
        static constexpr unsigned registers[] = {reg::a0, reg::a1, reg::a2, reg::a3};
        for (std::size_t i = 0; i < args.size(); ++i) {
            ctx().gpr[registers[i]] = args[i];
        }
        orvix::call_hle(rt(), module, nid, ctx());
        return ctx().gpr[reg::v0];
    }

    static constexpr const char* threads = "ThreadManForUser";
};

TEST_F(UnimportedNids, ThreadCalls) {
    kernel.threads[1].state = ThreadState::Waiting;
    kernel.threads[1].priority = 0x30;
    kernel.threads[1].wakeup_count = 2;
    kernel.threads[1].suspended = 1;
    EXPECT_EQ(call(threads, 0xFCCFAD26, {1}), 2u); // sceKernelCancelWakeupThread
    EXPECT_EQ(kernel.threads.at(1).wakeup_count, 0);
    EXPECT_EQ(call(threads, 0x75156E8F, {1}), 0u); // sceKernelResumeThread
    EXPECT_EQ(kernel.threads.at(1).suspended, 0u);

    // sceKernelSleepThread: the only other thread is waiting, so nothing can run.
    call(threads, 0x9ACE131E);
    EXPECT_EQ(rt().stop_reason(), "PSP scheduler deadlock: every thread is sleeping");
}

TEST_F(UnimportedNids, SysClockConversions) {
    const std::uint32_t clock = guest_buffer(8);
    EXPECT_EQ(call(threads, 0x110DEC9A, {1234, clock}), 0u); // sceKernelUSec2SysClock
    EXPECT_EQ(rt().memory.read32(clock), 1234u);
    EXPECT_EQ(call(threads, 0xC8CD158C, {4321}), 4321u); // sceKernelUSec2SysClockWide
    EXPECT_EQ(ctx().gpr[reg::v1], 0u);
}

TEST_F(UnimportedNids, EventFlagCalls) {
    kernel.event_flags[1536] = EventFlagRecord{1536, "f", 0, 0, 0x3, {}};
    const std::uint32_t out = guest_buffer(4);
    // sceKernelWaitEventFlagCB: served by the plain wait, matched at once.
    EXPECT_EQ(call(threads, 0x328C546A, {1536, 0x2, 0x20, out}), 0u);
    EXPECT_EQ(rt().memory.read32(out), 0x3u);
    EXPECT_EQ(kernel.event_flags.at(1536).pattern, 0x1u);
    EXPECT_EQ(call(threads, 0xEF9E4C70, {1536}), 0u); // sceKernelDeleteEventFlag
    EXPECT_EQ(kernel.event_flags.count(1536), 0u);
}

TEST_F(UnimportedNids, PoolCalls) {
    kernel.fpls[1280] = FplRecord{1280, "p", 0x08900000, 16, 2, {false, false}};
    const std::uint32_t out = guest_buffer(4);
    EXPECT_EQ(call(threads, 0x623AE665, {1280, out}), 0u); // sceKernelTryAllocateFpl, through sceKernelAllocateFpl
    EXPECT_EQ(rt().memory.read32(out), 0x08900000u);
    EXPECT_EQ(call(threads, 0xF6414A71, {1280, 0x08900000}), 0u); // sceKernelFreeFpl
    EXPECT_FALSE(kernel.fpls.at(1280).used[0]);
}

TEST_F(UnimportedNids, TryAllocateFplGoesThroughWhateverAnswersAllocateFpl) {
    orvix::register_hle(rt(), threads, 0xD979E9BF, [](Runtime&, AllegrexContext& c) { c.gpr[reg::v0] = 0x5150; });
    EXPECT_EQ(call(threads, 0x623AE665, {1280, 0}), 0x5150u);
}

TEST_F(UnimportedNids, VolatileMemLock) {
    const std::uint32_t address = guest_buffer(4);
    const std::uint32_t size = guest_buffer(4);
    EXPECT_EQ(call("sceSuspendForUser", 0x3E0271D3, {0, address, size}), 0u); // sceKernelVolatileMemLock
    EXPECT_EQ(rt().memory.read32(size), 0x400000u);
    EXPECT_EQ(call("sceSuspendForUser", 0x3E0271D3, {0, address, size}), 0x80000021u); // never waits
}

} // namespace
} // namespace mox::test
