/*
 * Checks where pc ends up after an import stub has run its handler. The fixture places three stubs
 * at guest addresses and sets up two guest threads with the first one current; call_stub then
 * enters a stub as the run loop would. A stub goes back to the ra it read on entry only when its
 * handler neither moved pc, switched threads nor stopped the runtime. In the other cases pc
 * belongs to the handler, the scheduler or the stop.
 */
#include "runtime/current_thread.h"
#include "runtime/hle_dispatch.h"
#include "runtime/run_loop.h"
#include "runtime/runtime.h"
#include "tests/support/runtime_harness.h"
#include "translation/hle_import_stub.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

using test::RuntimeHarness;

constexpr std::uint32_t caller = 0x08804100;
// A MIPS call returns past its delay slot, so this is caller + 8.
constexpr std::uint32_t return_pc = 0x08804108;
constexpr std::uint32_t stub_rtc = 0x08B0B6D4; // slot 229, sceRtc 0x6FF40ACC
constexpr std::uint32_t stub_net = 0x08B0B7EC; // slot 192, sceNet 0x39AF39A6
constexpr std::uint32_t stub_io = 0x08B0BD6C;  // slot 0
constexpr std::uint32_t other_thread_pc = 0x08900000;

class ImportStub : public ::testing::Test {
protected:
    void SetUp() override {
        // Slot, module and nid are template arguments, so each stub is a function of its own and
        // needs no data at run time to know its import.
        h.define_import<229, "sceRtc", 0x6FF40ACC>(stub_rtc);
        h.define_import<192, "sceNet", 0x39AF39A6>(stub_net);
        h.define_import<0, "IoFileMgrForUser", 0x3251EA56>(stub_io);
        h.add_thread(1, "caller", caller);
        h.add_thread(2, "other", other_thread_pc);
        h.make_current(1);
        // Set after make_current, because ctx() shows the registers of the running thread.
        h.ctx().gpr[reg::ra] = return_pc;
    }

    // One call of the stub at address, as the run loop makes it.
    void call_stub(std::uint32_t address) {
        // pc must name the stub before the call; the tests take a pc that still equals the stub's
        // address as one that nobody moved.
        h.ctx().pc = address;
        h.rt().find_function(address)->fn(h.rt(), h.ctx());
    }

    RuntimeHarness h;
};

TEST_F(ImportStub, RegisteredUnderTheModuleAndNidName) {
    EXPECT_EQ(h.rt().find_function(stub_io)->name, "IoFileMgrForUser::0x3251EA56");
    EXPECT_EQ(h.rt().find_function(stub_rtc)->name, "sceRtc::0x6FF40ACC");
    EXPECT_NE(h.rt().find_function(stub_io)->fn, h.rt().find_function(stub_rtc)->fn);
}

TEST_F(ImportStub, PlainReturnGoesBackToRaWithTheResult) {
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, [](Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = 0x55; });
    call_stub(stub_rtc);
    EXPECT_EQ(h.ctx().pc, return_pc);
    EXPECT_EQ(h.ctx().gpr[reg::v0], 0x55u);
    EXPECT_EQ(h.ctx().gpr[reg::ra], return_pc);
}

TEST_F(ImportStub, TheRaReadBeforeTheCallCounts) {
    // The handler overwrites ra, but the return still goes to 0x08804108. The new value stays in
    // the register.
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, [](Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::ra] = 0x08A00000; });
    call_stub(stub_rtc);
    EXPECT_EQ(h.ctx().pc, return_pc);
    EXPECT_EQ(h.ctx().gpr[reg::ra], 0x08A00000u);
}

TEST_F(ImportStub, AHandlerThatMovesPcKeepsItsTarget) {
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, [](Runtime&, AllegrexContext& ctx) { ctx.pc = 0x08A00040; });
    call_stub(stub_rtc);
    EXPECT_EQ(h.ctx().pc, 0x08A00040u);
}

TEST_F(ImportStub, AHandlerThatSwitchesThreadsLeavesPcToTheScheduler) {
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, [&](Runtime&, AllegrexContext& ctx) {
        // Blocks the caller: its saved context resumes at ra with the result preset.
        ctx.gpr[reg::v0] = 0;
        // pc must be set before the switch, which saves the running thread's context. Afterwards
        // ctx() holds thread 2, and a stub that then wrote ra to pc would send thread 2 to
        // 0x08804108 instead of 0x08900000.
        ctx.pc = ctx.gpr[reg::ra];
        h.switch_to(2);
    });
    call_stub(stub_rtc);
    EXPECT_EQ(h.ctx().pc, other_thread_pc);
    EXPECT_EQ(h.saved_context(1).pc, return_pc);
}

TEST_F(ImportStub, ASwitchAwayAndBackStillLeavesPcAlone) {
    // After both switches the thread uid and pc are the same as before the handler ran. Comparing
    // those two values would miss the switch, and the stub would wrongly go back to ra.
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, [&](Runtime&, AllegrexContext&) {
        h.switch_to(2);
        h.switch_to(1); // the saved context still names the stub
    });
    call_stub(stub_rtc);
    EXPECT_EQ(current_guest_thread_uid, 1u);
    EXPECT_EQ(h.ctx().pc, stub_rtc);
}

TEST_F(ImportStub, AHandlerThatStopsLeavesPcAtTheStub) {
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, [](Runtime& rt, AllegrexContext&) { rt.stop("Deadlock"); });
    call_stub(stub_rtc);
    EXPECT_EQ(h.ctx().pc, stub_rtc);
    EXPECT_EQ(h.rt().stop_reason(), "Deadlock");
}

TEST_F(ImportStub, TheSecondCallTakesTheHandlerFromTheSlotCache) {
    int table_calls = 0;
    int cache_calls = 0;
    register_hle(h.rt(), "IoFileMgrForUser", 0x3251EA56, [&](Runtime&, AllegrexContext&) { ++table_calls; });
    call_stub(stub_io);
    ASSERT_NE(h.rt().hle_slot_cache[0], nullptr);
    // A substitute in slot 0 runs instead of the table's handler: the second call made no lookup.
    HleHandler substitute = [&](Runtime&, AllegrexContext&) { ++cache_calls; };
    // The slot holds a plain pointer, so substitute has to live until the call is over.
    h.rt().hle_slot_cache[0] = &substitute;
    h.ctx().gpr[reg::ra] = return_pc;
    call_stub(stub_io);
    EXPECT_EQ(table_calls, 1);
    EXPECT_EQ(cache_calls, 1);
    EXPECT_EQ(h.ctx().pc, return_pc);
}

TEST_F(ImportStub, MissingImportStopsAndLeavesPcAndRa) {
    call_stub(stub_net);
    EXPECT_EQ(h.rt().stop_reason(), "Missing HLE import sceNet::0x39AF39A6");
    EXPECT_EQ(h.ctx().pc, stub_net);
    EXPECT_EQ(h.ctx().gpr[reg::ra], return_pc);
    h.rt().clear_stop();
    // The failed import left its slot empty, so this call repeats the lookup and stops with the
    // same reason.
    call_stub(stub_net);
    EXPECT_EQ(h.rt().stop_reason(), "Missing HLE import sceNet::0x39AF39A6");
}

TEST_F(ImportStub, AGuestCallThroughTheRunLoop) {
    // Guest code calls the import, the stub returns to the caller, which then calls a missing import.
    h.define(caller, "recomp_unit_0000", RuntimeHarness::call(stub_rtc, return_pc));
    // This second block starts where the first call returns. It is reached only if the stub went
    // back to ra, so the stop on sceNet proves the round trip.
    h.define(return_pc, "recomp_unit_0000", RuntimeHarness::call(stub_net, return_pc + 8));
    register_hle(h.rt(), "sceRtc", 0x6FF40ACC, [](Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = 1; });
    run(h.rt(), caller, 100);
    EXPECT_EQ(h.rt().stop_reason(), "Missing HLE import sceNet::0x39AF39A6");
    // The run ends with pc on the stub of the missing import, which tells where the guest was when
    // it stopped.
    EXPECT_EQ(h.ctx().pc, stub_net);
    EXPECT_EQ(h.ctx().gpr[reg::v0], 1u);
}

} // namespace
} // namespace orvix
