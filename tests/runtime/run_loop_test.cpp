/*
 * Checks the loop that runs guest code: it looks up the function for the current pc, calls it, and
 * goes on from the pc that function leaves, until something stops the run or the dispatch limit is
 * reached. The harness supplies functions that move the pc, records each call, and can add guest
 * threads, a time slice and a post-dispatch hook. Most checks read the stop reason, the recorded
 * calls or the captured stderr. The single-step dispatch_one, the register dump and the pc watch
 * list parser are tested at the end.
 */
#include "base/error.h"
#include "runtime/current_thread.h"
#include "runtime/guest_fault.h"
#include "runtime/run_loop.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace orvix {
namespace {

using test::CallRecord;
using test::RuntimeHarness;
using test::ScopedEnv;
using Kind = CallRecord::Kind;

constexpr std::uint32_t unit0 = 0x08804000;
constexpr std::uint32_t unit1 = 0x08808000;
constexpr std::uint32_t plain = 0x08A00000; // outside every unit

// Clears the run-loop switches so the environment of the test run cannot change a case.
class RunLoop : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so the switches are cleared
    // before the harness exists and stay cleared until it is gone.
    ScopedEnv progress{"ORVIX_PROGRESS_EVERY", std::nullopt};
    ScopedEnv strict{"ORVIX_STRICT_PC_PROGRESS", std::nullopt};
    ScopedEnv report{"ORVIX_REPORT_DISPATCH_COUNT", std::nullopt};
    RuntimeHarness h;
};

// One run passes through all three lookups: the unit table for two pcs in unit 0, the flat table
// for the plain address, and the map for 0 and 4. A unit pc leaves two records, the thunk and then
// the body it calls.
TEST_F(RunLoop, DispatchesThroughTheUnitTableTheFlatTableAndTheMap) {
    h.define_unit(0, unit0, 0x4000, {unit0});
    h.on_unit_pc(unit0, RuntimeHarness::jump(unit0 + 0x10)); // not a label: only the unit table finds it
    h.on_unit_pc(unit0 + 0x10, RuntimeHarness::jump(plain));
    h.define(plain, "plain", RuntimeHarness::call(0, plain + 8)); // pseudo-return addresses live in the map
    h.define(0, "psp_thread_return", RuntimeHarness::jump(4));
    h.define(4, "psp_callback_return", [](Runtime& rt, AllegrexContext&) { rt.stop("done"); });

    run(h.rt(), unit0, 100);

    EXPECT_EQ(h.rt().stop_reason(), "done");
    std::vector<std::pair<Kind, std::uint32_t>> seen;
    for (const CallRecord& c : h.calls()) {
        seen.emplace_back(c.kind, c.pc);
    }
    const std::vector<std::pair<Kind, std::uint32_t>> expected = {
        {Kind::UnitThunk, unit0},
        {Kind::UnitBody, unit0},
        {Kind::UnitThunk, unit0 + 0x10},
        {Kind::UnitBody, unit0 + 0x10},
        {Kind::Function, plain},
        {Kind::Function, 0},
        {Kind::Function, 4},
    };
    EXPECT_EQ(seen, expected);
    // Index 1 is the first unit body; it must have received a hot state.
    EXPECT_TRUE(h.calls()[1].with_hot_state);
    EXPECT_EQ(last_dispatched_pc, 4u);
}

TEST_F(RunLoop, MissingEntryStopsAtOnceWithNothingExecuted) {
    ScopedEnv count("ORVIX_REPORT_DISPATCH_COUNT", "1");
    h.define(plain, "plain", RuntimeHarness::jump(plain + 4));
    testing::internal::CaptureStderr();
    run(h.rt(), 0x08900000, 10);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h.rt().stop_reason(), "No recompiled function registered at 0x08900000");
    // The failed lookup is not counted as a dispatch, and the limit of 10 plays no part in the
    // reason.
    EXPECT_EQ(err, "[dispatch-count] executed=0 chained=0 total=0 pc=0x08900000\n");
}

TEST_F(RunLoop, AnEmptyFlatSlotIsMissingEvenWhenTheMapHasTheAddress) {
    h.define(plain, "plain", RuntimeHarness::jump(plain + 4));
    // The slot is emptied by hand while the map keeps its entry. For an address the flat table
    // covers, the slot decides alone; the map serves addresses outside it, such as the
    // pseudo-return addresses.
    h.rt().function_table[(plain - h.rt().table_base) / 4] = nullptr;
    run(h.rt(), plain, 10);
    EXPECT_EQ(h.rt().stop_reason(), "No recompiled function registered at 0x08A00000");
    EXPECT_TRUE(h.calls().empty());
}

TEST_F(RunLoop, ZeroDispatchesLeavesTheRunUnstopped) {
    ScopedEnv count("ORVIX_REPORT_DISPATCH_COUNT", "yes");
    h.define(plain, "plain", RuntimeHarness::jump(plain));
    h.rt().stop("left over from before");
    testing::internal::CaptureStderr();
    run(h.rt(), plain, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dispatch-count] executed=0 chained=0 total=0 pc=0x08A00000\n");
    // The old stop is cleared even though nothing runs, and a limit of zero does not count as a
    // limit reached.
    EXPECT_FALSE(h.rt().stopped());
    EXPECT_EQ(h.rt().stop_reason(), "");
    EXPECT_TRUE(h.calls().empty());
}

TEST_F(RunLoop, DispatchLimitAndProgressLines) {
    ScopedEnv every("ORVIX_PROGRESS_EVERY", "1000");
    h.define(plain, "a", RuntimeHarness::jump(plain + 4));
    h.define(plain + 4, "b", RuntimeHarness::jump(plain));
    testing::internal::CaptureStderr();
    run(h.rt(), plain, 2500);
    // The two functions hand the pc back and forth, so after an even number of dispatches it is at
    // the first one again. That holds for 1000, 2000 and the final 2500.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[progress] dispatch=1000 pc=0x08A00000\n[progress] dispatch=2000 pc=0x08A00000\n");
    EXPECT_EQ(h.rt().stop_reason(), "Dispatch limit reached at 0x08A00000");
    EXPECT_EQ(h.calls().size(), 2500u);
}

TEST_F(RunLoop, DispatchCountIncludesChainedCalls) {
    ScopedEnv count("ORVIX_REPORT_DISPATCH_COUNT", "1");
    h.define(plain, "a", [](Runtime& rt, AllegrexContext& ctx) {
        rt.chained_dispatches += 5;
        ctx.pc = plain + 4;
    });
    h.define(plain + 4, "b", RuntimeHarness::jump(plain));
    testing::internal::CaptureStderr();
    run(h.rt(), plain, 3);
    // Three dispatches run a, b, a. The first function runs twice and adds 5 each time, so 3
    // executed and 10 chained make 13, and the run ends at the second function's address.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[dispatch-count] executed=3 chained=10 total=13 pc=0x08A00004\n");
}

TEST_F(RunLoop, StrictPcProgressNamesTheFunctionOrUnknown) {
    // The switch counts by presence, so the value "0" still turns the check on.
    ScopedEnv on("ORVIX_STRICT_PC_PROGRESS", "0");
    h.define(plain, "spinner", [](Runtime&, AllegrexContext&) {});
    run(h.rt(), plain, 10);
    EXPECT_EQ(h.rt().stop_reason(), "Recompiled function returned without changing PC: spinner at 0x08A00000");
    EXPECT_EQ(h.calls().size(), 1u);

    h.define_unit(0, unit0, 0x4000, {unit0});
    h.on_unit_pc(unit0 + 8, [](Runtime&, AllegrexContext&) {});
    run(h.rt(), unit0 + 8, 10);
    // The pc is found through the unit table and has no registered function of its own, so there
    // is no name to report.
    EXPECT_EQ(h.rt().stop_reason(), "Recompiled function returned without changing PC: unknown at 0x08804008");
}

TEST_F(RunLoop, WithoutTheStrictSwitchAnUnchangedPcRunsOn) {
    h.define(plain, "spinner", [](Runtime&, AllegrexContext&) {});
    run(h.rt(), plain, 7);
    // An unchanged pc is then an ordinary loop, and the dispatch limit is what ends it.
    EXPECT_EQ(h.calls().size(), 7u);
    EXPECT_EQ(h.rt().stop_reason(), "Dispatch limit reached at 0x08A00000");
}

TEST_F(RunLoop, AnErrorLeavesAnnotatedWithTheRegisterDump) {
    h.define(plain, "faulty", [](Runtime&, AllegrexContext& ctx) {
        // Each register holds 0x100 plus its index, so a swapped name shows up in the dump: sp is
        // register 29 and must print 0x11D.
        for (unsigned i = 0; i < 32; ++i) {
            ctx.gpr[i] = 0x100 + i;
        }
        // The pc moves before the throw to keep two values apart in the message: dispatch is the
        // address the loop called, guest_pc is where the function had got to.
        ctx.pc = 0x08A00010;
        throw Error("Guest memory access outside PSP RAM/EDRAM at 0x00000010");
    });
    try {
        run(h.rt(), plain, 10);
        FAIL() << "no Error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Guest memory access outside PSP RAM/EDRAM at 0x00000010 while executing faulty dispatch=0x08A00000 "
                  "guest_pc=0x08A00010 (a0=0x00000104, a1=0x00000105, a2=0x00000106, a3=0x00000107, sp=0x0000011D, "
                  "ra=0x0000011F)\n  gpr:"
                  "\n    zero=0x00000100 at=0x00000101 v0=0x00000102 v1=0x00000103 a0=0x00000104 a1=0x00000105 "
                  "a2=0x00000106 a3=0x00000107"
                  "\n    t0=0x00000108 t1=0x00000109 t2=0x0000010A t3=0x0000010B t4=0x0000010C t5=0x0000010D "
                  "t6=0x0000010E t7=0x0000010F"
                  "\n    s0=0x00000110 s1=0x00000111 s2=0x00000112 s3=0x00000113 s4=0x00000114 s5=0x00000115 "
                  "s6=0x00000116 s7=0x00000117"
                  "\n    t8=0x00000118 t9=0x00000119 k0=0x0000011A k1=0x0000011B gp=0x0000011C sp=0x0000011D "
                  "fp=0x0000011E ra=0x0000011F");
    }
    // The fast loop leaves register 0 as the function left it.
    EXPECT_EQ(h.ctx().gpr[0], 0x100u);
}

TEST_F(RunLoop, OtherExceptionsPassUnchanged) {
    // This exception is not an Error, so it must reach the caller with its own text and no
    // register dump.
    h.define(plain, "thrower", [](Runtime&, AllegrexContext&) { throw std::runtime_error("plain failure"); });
    try {
        run(h.rt(), plain, 10);
        FAIL() << "no exception";
    } catch (const Error&) {
        FAIL() << "annotated";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "plain failure");
    }
}

TEST_F(RunLoop, ErrorsFromTheUnitTableAreNamedUnknown) {
    h.define_unit(0, unit0, 0x4000, {unit0});
    h.on_unit_pc(unit0 + 4, [](Runtime&, AllegrexContext&) { throw Error("boom"); });
    try {
        run(h.rt(), unit0 + 4, 10);
        FAIL();
    } catch (const Error& e) {
        // A result of 0 from rfind with position 0 means the text starts with this prefix; the
        // register dump that follows is not compared.
        EXPECT_EQ(
            std::string(e.what()).rfind("boom while executing unknown dispatch=0x08804004 guest_pc=0x08804004", 0), 0u);
    }
}

TEST_F(RunLoop, TimeSliceRunsEveryLengthDispatches) {
    h.add_thread(1, "one", plain);
    h.add_thread(2, "two", plain + 4);
    h.make_current(1);
    h.define(plain, "a", RuntimeHarness::jump(plain));
    h.define(plain + 4, "b", RuntimeHarness::jump(plain + 4));
    int slices = 0;
    h.install_slice(3, [&](Runtime&, AllegrexContext&) {
        if (++slices == 2) {
            h.switch_to(2);
        }
    });
    run(h.rt(), plain, 10);
    // With a length of 3, ten dispatches give slices after 3, 6 and 9, and one dispatch is left in
    // the counter.
    EXPECT_EQ(slices, 3);
    EXPECT_EQ(h.rt().slice_counter, 1u);
    // The switch came after dispatch 6: dispatches 7 to 10 ran thread two.
    std::vector<std::uint32_t> pcs;
    for (const CallRecord& c : h.calls()) {
        if (c.kind == Kind::Function) {
            pcs.push_back(c.pc);
        }
    }
    EXPECT_EQ(pcs, (std::vector<std::uint32_t>{plain, plain, plain, plain, plain, plain, plain + 4, plain + 4,
                                               plain + 4, plain + 4}));
    EXPECT_EQ(current_guest_thread_uid, 2u);
}

TEST_F(RunLoop, RescheduleIsSetWhenTheLoopsOwnSliceSwitchesThreads) {
    h.add_thread(1, "one", plain);
    h.add_thread(2, "two", plain);
    h.make_current(1);
    h.define(plain, "a", RuntimeHarness::jump(plain));
    h.install_slice(1, [&](Runtime&, AllegrexContext&) { h.switch_to(2); });
    run(h.rt(), plain, 1);
    // The slice falls due after the single dispatch and moves from thread 1 to thread 2, so the
    // flag must be set even though the run ends there.
    EXPECT_EQ(h.rt().reschedule, 1);
}

TEST_F(RunLoop, SlicingGateIsFixedBeforeTheLoop) {
    h.define(plain, "a", [](Runtime&, AllegrexContext& ctx) { ctx.pc = plain; });
    h.install_slice(1, [](Runtime&, AllegrexContext&) {});
    set_time_slice(nullptr, 0); // closes the gate before the run
    run(h.rt(), plain, 5);
    EXPECT_EQ(h.count(Kind::Slice), 0u);
}

TEST_F(RunLoop, ADispatchThatStopsTheRunKeepsItsReasonOverTheSliceCallback) {
    h.define(plain, "a", RuntimeHarness::jump(plain + 4));
    h.define(plain + 4, "faulting",
             [](Runtime& rt, AllegrexContext& ctx) { unsupported_instruction(rt, ctx.pc, 0x7000003F, "not lowered"); });
    // A later stop replaces an earlier reason, so if this callback ran after the faulting
    // dispatch, the report of the unsupported instruction would be lost.
    h.install_slice(2, [](Runtime& rt, AllegrexContext& ctx) {
        rt.stop("Wall-clock limit reached at " + orvix::format_hex32(ctx.pc));
    });
    run(h.rt(), plain, 10);
    EXPECT_EQ(h.rt().stop_reason(), "Unsupported Allegrex instruction 0x7000003F at 0x08A00004: not lowered");
    EXPECT_EQ(h.count(Kind::Slice), 0u);
    // The first dispatch counted one. The second stopped the run and was not counted, so the slice
    // of 2 never fell due.
    EXPECT_EQ(h.rt().slice_counter, 1u);
}

TEST_F(RunLoop, TheSliceCallbackCanStopTheRun) {
    h.define(plain, "a", RuntimeHarness::jump(plain));
    h.install_slice(4, [](Runtime& rt, AllegrexContext&) { rt.stop("Deadlock"); });
    run(h.rt(), plain, 100);
    EXPECT_EQ(h.rt().stop_reason(), "Deadlock");
    // The slice falls due after the fourth dispatch, and its stop ends the run well short of 100.
    EXPECT_EQ(h.count(Kind::Function), 4u);
}

TEST_F(RunLoop, PostDispatchHookSeesThePcAndTheThreadBeforeTheDispatch) {
    h.add_thread(7, "seven", plain);
    h.add_thread(8, "eight", plain + 4);
    h.make_current(7);
    // This switches to thread 8 in the middle of the dispatch. The hook must still be given uid 7
    // and the pc that was called, so both are taken before the call.
    h.define(plain, "blocks", [&](Runtime&, AllegrexContext&) { h.switch_to(8); });
    h.define(plain + 4, "stops", [](Runtime& rt, AllegrexContext&) { rt.stop("end"); });
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    h.install_post_dispatch(
        [&](Runtime&, AllegrexContext&, std::uint32_t pc, std::uint32_t uid) { seen.emplace_back(pc, uid); });
    run(h.rt(), plain, 10);
    // There is one entry, not two: the second dispatch stops the run, and the hook is not called
    // for it.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{plain, 7}}));
    EXPECT_EQ(h.rt().stop_reason(), "end");
}

TEST_F(RunLoop, RunClearsAnEarlierStop) {
    h.define(plain, "a", RuntimeHarness::jump(plain));
    h.rt().stop("old");
    run(h.rt(), plain, 2);
    EXPECT_EQ(h.rt().stop_reason(), "Dispatch limit reached at 0x08A00000");
}

TEST_F(RunLoop, DispatchOneSkipsTheUnitTableAndClearsRegisterZero) {
    h.define_unit(0, unit0, 0x4000, {unit0});
    h.on_unit_pc(unit0, [](Runtime&, AllegrexContext& ctx) {
        ctx.gpr[0] = 5;
        ctx.pc = unit0 + 0x20;
    });
    const bool strict = false;
    h.ctx().pc = unit0;
    // The address is found here because it was registered as a label of the unit. The function
    // writes 5 to register 0, and dispatch_one sets it back to 0, which the loop in run does not
    // do.
    dispatch_one(h.rt(), strict);
    EXPECT_EQ(h.ctx().pc, unit0 + 0x20);
    EXPECT_EQ(h.ctx().gpr[0], 0u);
    EXPECT_FALSE(h.rt().stopped());
    dispatch_one(h.rt(), strict); // a pc inside the unit that is no label
    // The unit table would find 0x08804020, but dispatch_one does not consult it, so an address
    // that is no label counts as missing.
    EXPECT_EQ(h.rt().stop_reason(), "No recompiled function registered at 0x08804020");
}

TEST_F(RunLoop, DispatchOneCountsNoSliceForADispatchThatStopped) {
    h.define(plain, "stops", [](Runtime& rt, AllegrexContext&) { rt.stop("first"); });
    h.define(plain + 4, "moves", RuntimeHarness::jump(plain));
    // With a length of 1 the slice is due after any counted dispatch, so counting the stopped one
    // would replace "first" with "tick".
    h.install_slice(1, [](Runtime& rt, AllegrexContext&) { rt.stop("tick"); });
    const bool strict = true;
    h.ctx().pc = plain;
    dispatch_one(h.rt(), strict);
    // The pc did not change and the strict check is on, yet the function's own reason stands.
    EXPECT_EQ(h.rt().stop_reason(), "first");
    EXPECT_EQ(h.rt().slice_counter, 0u);
    // Clearing the reason makes sure that the next one comes from the slice.
    h.rt().clear_stop();
    h.ctx().pc = plain + 4;
    dispatch_one(h.rt(), strict);
    EXPECT_EQ(h.rt().stop_reason(), "tick");
}

TEST(RegisterDump, FourLinesOfEightRegisters) {
    AllegrexContext ctx{};
    ctx.gpr[31] = 0x08804ABC;
    std::ostringstream out;
    dump_registers(out, ctx);
    const std::string text = out.str();
    EXPECT_EQ(text.rfind("\n  gpr:\n    zero=0x00000000 at=0x00000000", 0), 0u);
    // The text ends with the last register and has no newline after it; " ra=" and ten characters
    // of hex make 14.
    EXPECT_EQ(text.substr(text.size() - 14), " ra=0x08804ABC");
    // One newline comes before the heading and one before each of the four rows.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
}

} // namespace
} // namespace orvix

namespace orvix {
namespace {

// Pairs the text of a watch list with the pcs it must give, in order.
struct WatchCase {
    const char* text;
    std::vector<std::uint32_t> pcs;
};

void PrintTo(const WatchCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class PcWatchListParse : public ::testing::TestWithParam<WatchCase> {};

// Entries are split at commas, and a bad one is skipped without ending the list. A leading blank
// is accepted but a trailing one is not, so " 0x10,16 ,010" gives 0x10 and 8. Values must fit in
// 32 bits: -1 and 0x100000000 are dropped, while 4294967295 is kept. The list holds eight pcs, and
// a ninth is ignored.
TEST_P(PcWatchListParse, AcceptsWholeNumbersOnly) {
    PcWatchList list;
    parse_pc_watch_list(GetParam().text, list);
    // Just the first count elements of the array are filled, so the comparison copies that range.
    EXPECT_EQ(std::vector<std::uint32_t>(list.pcs, list.pcs + list.count), GetParam().pcs) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Values, PcWatchListParse,
                         ::testing::Values(WatchCase{"0x08804000,junk,0x08A00000,", {0x08804000, 0x08A00000}},
                                           WatchCase{"junk,,x", {}}, WatchCase{"", {}},
                                           WatchCase{" 0x10,16 ,010", {0x10, 8}}, WatchCase{",,5", {5}},
                                           WatchCase{"-1,0x100000000,4294967295", {0xFFFFFFFF}},
                                           WatchCase{"1,2,3,4,5,6,7,8,9", {1, 2, 3, 4, 5, 6, 7, 8}}));

} // namespace
} // namespace orvix
