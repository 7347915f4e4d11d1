/*
 * Checks how a callback travels from creation to delivery. The records live in kernel.callbacks
 * under uids that start at 512. sceUmdActivate raises the count of those with the matching name,
 * and sceKernelCheckCallback or sceKernelDelayThreadCB then runs the function on its owning
 * thread. Some tests make single calls with call_now and look at the records; others run scripted
 * guest threads and compare the trace, where the callback's own line shows when it ran.
 */
#include "hle/kernel/callback_calls.h"
#include "hle/kernel/system_modules.h"
#include "hle/kernel/thread_calls.h"
#include "hle/kernel/time_calls.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

using Trace = std::vector<std::string>;

constexpr std::uint32_t boot = 0x08800000;
constexpr std::uint32_t thread_a = 0x08810000;
constexpr std::uint32_t callback_fn = 0x08830000;

class Callbacks : public KernelFixture {
protected:
    Callbacks() {
        // The callback logs its arguments and the thread it runs on, then returns through its ra.
        harness().define(callback_fn, "callback", [this](Runtime&, AllegrexContext& c) {
            trace.push_back("callback a0=" + std::to_string(c.gpr[reg::a0]) + " a1=" + std::to_string(c.gpr[reg::a1]) +
                            " a2=" + std::to_string(c.gpr[reg::a2]) + " on " + std::to_string(kernel.current_uid) +
                            " ra=" + std::to_string(c.gpr[reg::ra]));
            c.pc = c.gpr[reg::ra];
        });
    }

    std::uint32_t create(const std::string& name, std::uint32_t function = callback_fn, std::uint32_t common = 0) {
        return call_now(sceKernelCreateCallback, {guest_string(name), function, common});
    }

    std::uint32_t notify_count(std::uint32_t uid) { return kernel.callbacks.at(uid).notify_count; }
};

// Activation came before the callback, so creation makes up for it, but only for the first match.
// After that neither a new callback nor a second activation raises a count.
TEST_F(Callbacks, AUmdCallbackCreatedAfterActivationIsNotifiedOnceAtCreation) {
    EXPECT_EQ(call_now(sceUmdActivate), 0u);
    EXPECT_EQ(create("UMDCallback"), 512u);
    EXPECT_EQ(notify_count(512), 1u);
    EXPECT_EQ(kernel.callbacks.at(512).notify_argument, 6u);
    EXPECT_EQ(create("UMDCallback"), 513u);
    EXPECT_EQ(notify_count(513), 0u);
    call_now(sceUmdActivate);
    EXPECT_EQ(notify_count(513), 0u);
}

TEST_F(Callbacks, ActivationNotifiesEveryUmdCallbackThatExists) {
    create("UMDCallback");
    create("other");
    create("UMDCallback");
    call_now(sceUmdActivate);
    EXPECT_EQ(notify_count(512), 1u);
    EXPECT_EQ(notify_count(513), 0u);
    EXPECT_EQ(notify_count(514), 1u);
    EXPECT_TRUE(kernel.umd_callback_notified);
}

// An activation that finds no callback leaves umd_callback_notified false, which lets a later
// creation be notified. The name must match in full, so UMDCallbackX does not count.
TEST_F(Callbacks, ActivationBeforeAnyCallbackNotifiesNobodyYet) {
    call_now(sceUmdActivate);
    EXPECT_FALSE(kernel.umd_callback_notified);
    create("UMDCallbackX");
    EXPECT_FALSE(kernel.umd_callback_notified);
    create("UMDCallback");
    EXPECT_EQ(notify_count(513), 1u);
}

// The callback gets the number of notifications in a0, their argument in a1 and the common value
// from its creation in a2. Each check moves the time on by 25. Delivery clears the count but keeps
// the argument.
TEST_F(Callbacks, CheckRunsTheCallbackOnItsOwnerThroughAddressFourThenReturnsOne) {
    script(boot, "boot",
           {{"create", sceKernelCreateCallback, {guest_string("UMDCallback"), callback_fn, 77}},
            {"activate", sceUmdActivate, {}},
            {"check", sceKernelCheckCallback, {}},
            {"t", system_time_low, {}},
            {"check", sceKernelCheckCallback, {}},
            {"t", system_time_low, {}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot create=512", "boot activate=0", "callback a0=1 a1=6 a2=77 on 0 ra=4", "boot check=1",
                            "boot t=25", "boot check=0", "boot t=50"}));
    EXPECT_EQ(notify_count(512), 0u);
    EXPECT_EQ(kernel.callbacks.at(512).notify_argument, 6u);
}

// A runs as soon as it is started and goes to sleep at t = 0. Its delay line is logged on waking,
// so it stands before the line of the check that woke it.
TEST_F(Callbacks, CheckWakesDueThreadsAndLetsABetterOneIn) {
    script(boot, "boot",
           {{"create", sceKernelCreateThread, {0, thread_a, 0x10, 0x1000, 0}},
            {"start", sceKernelStartThread, {1, 0, 0}},
            {"check", sceKernelCheckCallback, {}},
            {"check", sceKernelCheckCallback, {}}});
    script(thread_a, "A", {{"delay", sceKernelDelayThread, {30}}});
    run_from(boot);
    // A delays to t = 30: the first check (t = 25) finds it asleep, the second (t = 50) wakes it and yields to it.
    EXPECT_EQ(trace, (Trace{"boot create=1", "boot start=0", "boot check=0", "A delay=0", "boot check=0"}));
}

// With nothing notified the call delays by 1,000 and returns 0. With a callback waiting it runs
// that and returns 1, and the time stays at 1,000.
TEST_F(Callbacks, DelayThreadCbRunsANotifiedCallbackInsteadOfDelaying) {
    script(boot, "boot",
           {{"create", sceKernelCreateCallback, {guest_string("UMDCallback"), callback_fn, 5}},
            {"delaycb", sceKernelDelayThreadCB, {1000}},
            {"t", system_time_low, {}},
            {"activate", sceUmdActivate, {}},
            {"delaycb", sceKernelDelayThreadCB, {1000}},
            {"t", system_time_low, {}},
            {"delay", sceKernelDelayThread, {1000}}});
    run_from(boot);
    EXPECT_EQ(trace, (Trace{"boot create=512", "boot delaycb=0", "boot t=1000", "boot activate=0",
                            "callback a0=1 a1=6 a2=5 on 0 ra=4", "boot delaycb=1", "boot t=1000", "boot delay=0"}));
}

TEST_F(Callbacks, CallbacksOfOtherThreadsAndWithoutAFunctionAreNotDelivered) {
    create("UMDCallback", 0);
    // Placed in the map directly because a created callback belongs to the calling thread, here 0.
    // This one belongs to thread 1 and starts with a count of 1.
    kernel.callbacks[513] = CallbackRecord{513, "elsewhere", callback_fn, 0, 1, 1, 0};
    call_now(sceUmdActivate);
    EXPECT_EQ(call_now(sceKernelCheckCallback), 0u);
    // Both stay pending, as a check clears only the counts it delivers.
    EXPECT_EQ(notify_count(512), 1u);
    EXPECT_EQ(notify_count(513), 1u);
    EXPECT_TRUE(trace.empty());
}

// A null name is stored as "callback", and a second delete reports an error instead of succeeding
// again.
TEST_F(Callbacks, DeletingTheSameCallbackTwice) {
    EXPECT_EQ(call_now(sceKernelCreateCallback, {0, callback_fn, 0}), 512u);
    EXPECT_EQ(kernel.callbacks.at(512).name, "callback");
    EXPECT_EQ(kernel.callbacks.at(512).owner, 0u);
    EXPECT_EQ(call_now(sceKernelDeleteCallback, {512}), 0u);
    EXPECT_EQ(call_now(sceKernelDeleteCallback, {512}), 0x800201A1u);
    EXPECT_EQ(call_now(sceKernelCreateCallback, {0, callback_fn, 0}), 513u); // uids are never reused
}

TEST_F(Callbacks, CreationDiagnosticLine) {
    orvix::test::ScopedEnv diag("MOX_CB_DIAG", std::string("1"));
    ::testing::internal::CaptureStderr();
    // Creation only records the function, so this address needs no code behind it.
    create("UMDCallback", 0x08801230, 0xABC);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[cb] CreateCallback uid=512 name=\"UMDCallback\" func=0x08801230 common=0x00000ABC\n");
}

} // namespace
} // namespace mox::test
