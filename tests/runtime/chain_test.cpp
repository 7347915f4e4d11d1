/*
 * Checks how one guest unit enters another directly, through chain_call, chain_call_unit and
 * call_function_at, and when such an entry is refused. A test sets ctx.pc, makes the call, then
 * looks at the returned bool, the new pc and the harness's record of the calls made. A refusal
 * returns false before anything runs; false also comes back after the target has run, if the
 * current thread changed meanwhile. The depth and counters live in the Runtime, whereas the chain
 * hook and the time slice settings are global to the process.
 */
#include "base/error.h"
#include "runtime/chain.h"
#include "runtime/current_thread.h"
#include "runtime/guest_fault.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

#include <ostream>

namespace orvix {
namespace {

using test::CallRecord;
using test::RuntimeHarness;
using Kind = CallRecord::Kind;

constexpr std::uint32_t unit0 = 0x08804000;
constexpr std::uint32_t unit1 = 0x08808000;
// Unit 2 covers 0x0880C000 to 0x0880FFFF, directly after unit 1.
constexpr std::uint32_t stub = 0x0880C100; // inside unit 2, which the stub turns off

class Chain : public ::testing::Test {
protected:
    // Three adjoining units of 0x4000 bytes, each with its list of entry labels; unit 1 has two.
    // The stub lies in unit 2's range but is not one of its labels, and thread 2 exists so that
    // tests have something to switch to.
    void SetUp() override {
        h.define_unit(0, unit0, 0x4000, {unit0});
        h.define_unit(1, unit1, 0x4000, {unit1, unit1 + 0x40});
        h.define_unit(2, unit1 + 0x4000, 0x4000, {unit1 + 0x4000});
        h.define(stub, "sceNet::0x39AF39A6", RuntimeHarness::jump(0));
        h.add_thread(1, "one", unit0);
        h.add_thread(2, "two", 0x08900000);
        h.make_current(1);
        // The target moves pc on, so a call that was made can be told from a refused one, which
        // leaves pc alone.
        h.on_unit_pc(unit1, RuntimeHarness::jump(unit1 + 8));
    }

    HotState hot() { return make_hot_state(h.rt()); }

    RuntimeHarness h;
};

TEST_F(Chain, EntersTheUnitBodyWithTheHotStateOrTheThunkWithout) {
    HotState state = hot();
    h.ctx().pc = unit1;
    EXPECT_TRUE(chain_call(h.rt(), h.ctx(), &state));
    // With the hot state the body is entered directly and is the only call recorded; without it,
    // below, the thunk comes first and a second call follows.
    ASSERT_EQ(h.calls().size(), 1u);
    EXPECT_EQ(h.calls()[0].kind, Kind::UnitBody);
    EXPECT_TRUE(h.calls()[0].with_hot_state);
    EXPECT_EQ(h.ctx().pc, unit1 + 8);

    h.clear_calls();
    h.ctx().pc = unit1;
    EXPECT_TRUE(chain_call(h.rt(), h.ctx(), nullptr));
    ASSERT_EQ(h.calls().size(), 2u);
    EXPECT_EQ(h.calls()[0].kind, Kind::UnitThunk);
    EXPECT_EQ(h.rt().chain_depth, 0u);
}

TEST_F(Chain, AnyAddressInsideAnEnabledUnitEntersIt) {
    HotState state = hot();
    h.ctx().pc = unit1 + 0x100; // no label: the body's lookup fails
    // True says only that the unit was entered. The failed lookup shows up as the run's stop
    // reason, with the address 0x08808100.
    EXPECT_TRUE(chain_call(h.rt(), h.ctx(), &state));
    EXPECT_EQ(h.rt().stop_reason(), "Unsupported Allegrex instruction 0x00000000 at 0x08808100: invalid internal "
                                    "function entry");
}

TEST_F(Chain, ImportStubsAreNeverChainedInto) {
    HotState state = hot();
    h.ctx().pc = stub;
    // Refused although a function is defined at this very address; pc still names the stub
    // afterwards, so the caller can dispatch it in the ordinary way.
    EXPECT_FALSE(chain_call(h.rt(), h.ctx(), &state));
    EXPECT_TRUE(h.calls().empty());
    EXPECT_EQ(h.ctx().pc, stub);
}

TEST_F(Chain, ATurnedOffUnitIsReachedThroughTheChainTableAtItsLabels) {
    HotState state = hot();
    h.on_unit_pc(unit1 + 0x4000, RuntimeHarness::jump(0x08900000));
    h.ctx().pc = unit1 + 0x4000;
    EXPECT_TRUE(chain_call(h.rt(), h.ctx(), &state));
    ASSERT_FALSE(h.calls().empty());
    EXPECT_EQ(h.calls()[0].kind, Kind::UnitThunk); // the flat slot holds the thunk, never the body

    h.clear_calls();
    // One instruction past unit 2's only label, so no function is found for it. Naming the unit
    // does not help either, because chain_call_unit refuses a unit that is turned off.
    h.ctx().pc = unit1 + 0x4004;
    EXPECT_FALSE(chain_call(h.rt(), h.ctx(), &state));
    EXPECT_FALSE(chain_call_unit(h.rt(), h.ctx(), 2, &state));
    EXPECT_TRUE(h.calls().empty());
}

TEST_F(Chain, RefusedAtTheDepthLimitAndForUnknownUnits) {
    HotState state = hot();
    // With a limit of 0 even the first call, at depth 0, is too deep, whichever function makes it.
    h.rt().chain_depth_limit = 0;
    h.ctx().pc = unit1;
    EXPECT_FALSE(chain_call(h.rt(), h.ctx(), &state));
    EXPECT_FALSE(chain_call_unit(h.rt(), h.ctx(), 1, &state));
    // A usable limit again, so that the refusals below come from the unit or the address and not
    // from the depth.
    h.rt().chain_depth_limit = 48;
    EXPECT_FALSE(chain_call_unit(h.rt(), h.ctx(), 512, &state));
    EXPECT_FALSE(chain_call_unit(h.rt(), h.ctx(), 3, &state)); // never registered
    h.ctx().pc = 0x09000000;                                   // outside every table
    EXPECT_FALSE(chain_call(h.rt(), h.ctx(), &state));
    EXPECT_TRUE(h.calls().empty());
    EXPECT_EQ(h.ctx().pc, 0x09000000u);
}

TEST_F(Chain, ChainCallUnitTrustsTheGivenUnit) {
    HotState state = hot();
    h.on_unit_pc(unit0, RuntimeHarness::jump(unit0 + 4));
    h.ctx().pc = unit0; // an address of unit 0, entered through unit 1's body: the body's lookup decides
    // pc is not checked against unit 1's range, so naming the right unit is up to the caller.
    EXPECT_TRUE(chain_call_unit(h.rt(), h.ctx(), 1, &state));
    EXPECT_EQ(h.calls()[0].kind, Kind::UnitBody);
    EXPECT_EQ(h.ctx().pc, unit0 + 4);
}

// The hook is a plain function pointer and cannot capture anything, so its record lives at
// namespace scope and is cleared at the start of the test that uses it.
std::vector<std::pair<std::uint32_t, std::uint32_t>> hook_calls;
void record_chain(Runtime&, AllegrexContext&, std::uint32_t pc, std::uint32_t depth) {
    hook_calls.emplace_back(pc, depth);
}

TEST_F(Chain, TheChainHookSeesEveryCallMadeButNoRefusedOne) {
    hook_calls.clear();
    set_chain_hook(&record_chain);
    // Installing a hook raises this flag, yet explicit calls of chain_call and chain_call_unit
    // still go through, as the rest of the test shows.
    EXPECT_EQ(chaining_disabled, 1);
    HotState state = hot();
    // Chains on from inside unit 0, to give the hook a nested call to report.
    h.on_unit_pc(unit0, [&](Runtime& rt, AllegrexContext& ctx) {
        ctx.pc = unit1;
        chain_call(rt, ctx, &state);
    });
    h.ctx().pc = unit0;
    EXPECT_TRUE(chain_call_unit(h.rt(), h.ctx(), 0, &state));
    h.ctx().pc = stub;
    EXPECT_FALSE(chain_call(h.rt(), h.ctx(), &state));
    // The hook gets the depth before the call adds its own level: 0 for the outer call and 1 for
    // the nested one. The refused stub left no entry.
    EXPECT_EQ(hook_calls, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{unit0, 0}, {unit1, 1}}));
    set_chain_hook(nullptr);
    EXPECT_EQ(chaining_disabled, 1); // never cleared by a null hook
}

TEST_F(Chain, CountsChainedDispatchesOnlyWhenCounting) {
    HotState state = hot();
    h.ctx().pc = unit1;
    chain_call(h.rt(), h.ctx(), &state);
    EXPECT_EQ(h.rt().chained_dispatches, 0u);
    h.rt().count_dispatches = true;
    h.ctx().pc = unit1;
    chain_call(h.rt(), h.ctx(), &state);
    h.ctx().pc = unit1;
    chain_call_unit(h.rt(), h.ctx(), 1, &state);
    // One from each of the two entry points; the call made before counting was switched on is not
    // included.
    EXPECT_EQ(h.rt().chained_dispatches, 2u);
}

// One row for ChainSlice: who switches to thread 2 (the slice callback or the target unit), the
// counter before the call, and the result, counter, number of callback runs and reschedule flag
// expected after it.
struct SliceCase {
    const char* name;
    bool callback_switches;
    bool target_switches;
    std::uint64_t counter_before;
    bool expected_result;
    std::uint64_t expected_counter;
    int expected_slices;
    std::uint8_t expected_reschedule;
};

// gtest finds this by overload and prints the case's name instead of its raw bytes.
void PrintTo(const SliceCase& c, std::ostream* out) { *out << c.name; }

class ChainSlice : public Chain, public ::testing::WithParamInterface<SliceCase> {};

TEST_P(ChainSlice, CounterResultAndReschedule) {
    const SliceCase& c = GetParam();
    int slices = 0;
    h.install_slice(256, [&](Runtime&, AllegrexContext&) {
        ++slices;
        if (c.callback_switches) {
            h.switch_to(2);
        }
    });
    if (c.target_switches) {
        h.on_unit_pc(unit1, [&](Runtime&, AllegrexContext&) { h.switch_to(2); });
    }
    HotState state = hot();
    // Both entry points must behave alike. The first pass may have switched threads and has
    // changed the counter and the flag, so all of them are set again before the second.
    for (int entry = 0; entry < 2; ++entry) {
        h.make_current(1);
        h.rt().slice_counter = c.counter_before;
        h.rt().reschedule = 0;
        slices = 0;
        h.ctx().pc = unit1;
        const bool result =
            entry == 0 ? chain_call(h.rt(), h.ctx(), &state) : chain_call_unit(h.rt(), h.ctx(), 1, &state);
        EXPECT_EQ(result, c.expected_result) << c.name << " entry " << entry;
        EXPECT_EQ(h.rt().slice_counter, c.expected_counter) << c.name;
        EXPECT_EQ(slices, c.expected_slices) << c.name;
        EXPECT_EQ(h.rt().reschedule, c.expected_reschedule) << c.name;
        EXPECT_EQ(h.rt().chain_depth, 0u);
    }
}

// With a slice of 256, a counter of 10 just becomes 11. From 255 it reaches 256, the callback runs
// and 256 is taken off, leaving 0; if the callback switched threads, the result is false and
// reschedule is set. A target that switched threads itself also gives false, but the callback is
// not run, so the counter stays at 256 and reschedule at 0.
INSTANTIATE_TEST_SUITE_P(Cases, ChainSlice,
                         ::testing::Values(SliceCase{"below the slice", false, false, 10, true, 11, 0, 0},
                                           SliceCase{"slice full, thread kept", false, false, 255, true, 0, 1, 0},
                                           SliceCase{"slice full, callback switches", true, false, 255, false, 0, 1, 1},
                                           SliceCase{"target switched threads", false, true, 255, false, 256, 0, 0}));

// Without a slice the counter stays at 7, but the thread switch made by the target is still
// noticed and gives false.
TEST_F(Chain, NoSlicingLeavesTheCounterAlone) {
    HotState state = hot();
    h.on_unit_pc(unit1, [&](Runtime&, AllegrexContext&) { h.switch_to(2); });
    h.rt().slice_counter = 7;
    h.ctx().pc = unit1;
    EXPECT_FALSE(chain_call(h.rt(), h.ctx(), &state));
    EXPECT_EQ(h.rt().slice_counter, 7u);
}

TEST_F(Chain, DepthIsRestoredWhenTheTargetThrows) {
    HotState state = hot();
    // Unit 0 chains into unit 1's second label, so the exception has to unwind two levels of
    // depth.
    h.on_unit_pc(unit0, [&](Runtime& rt, AllegrexContext& ctx) {
        ctx.pc = unit1 + 0x40;
        EXPECT_EQ(rt.chain_depth, 1u);
        chain_call(rt, ctx, &state);
    });
    h.on_unit_pc(unit1 + 0x40, [](Runtime& rt, AllegrexContext&) {
        EXPECT_EQ(rt.chain_depth, 2u);
        throw Error("Guest memory access outside PSP RAM/EDRAM at 0x00000000");
    });
    h.rt().count_dispatches = true;
    h.ctx().pc = unit0;
    EXPECT_THROW(chain_call(h.rt(), h.ctx(), &state), Error);
    EXPECT_EQ(h.rt().chain_depth, 0u);
    // A dispatch is counted only after its target returns, so neither of the two that threw
    // appears here.
    EXPECT_EQ(h.rt().chained_dispatches, 0u);
}

TEST_F(Chain, OnSliceExpired) {
    // With no callback to run, the thread simply goes on.
    EXPECT_TRUE(on_slice_expired(h.rt(), h.ctx())); // no slicing installed
    int slices = 0;
    bool switch_now = false;
    h.install_slice(256, [&](Runtime&, AllegrexContext&) {
        ++slices;
        if (switch_now) {
            h.switch_to(2);
        }
    });
    h.rt().slice_counter = 300;
    EXPECT_TRUE(on_slice_expired(h.rt(), h.ctx()));
    // 300 - 256: what ran over the slice is carried into the next one.
    EXPECT_EQ(h.rt().slice_counter, 44u);
    EXPECT_EQ(h.rt().reschedule, 0);
    switch_now = true;
    EXPECT_FALSE(on_slice_expired(h.rt(), h.ctx()));
    // 44 - 256 would wrap around in an unsigned counter.
    EXPECT_EQ(h.rt().slice_counter, 0u); // below the length: floored at 0
    EXPECT_EQ(h.rt().reschedule, 1);
    EXPECT_EQ(slices, 2);
}

TEST(TimeSlice, NullCallbackOrZeroLengthTurnsSlicingOff) {
    RuntimeHarness h;
    // The harness still installs a slice of 256 when handed a null callback, which gives the calls
    // below something to turn off.
    h.install_slice(256, nullptr);
    EXPECT_EQ(time_slice_length, 256u);
    // A length of 0 drops the callback as well, even though a valid one is passed.
    set_time_slice(time_slice_callback, 0);
    EXPECT_EQ(time_slice_callback, nullptr);
    EXPECT_EQ(time_slice_length, 0u);
    EXPECT_EQ(time_slice_length_requested, 0u);
    set_time_slice(nullptr, 256);
    EXPECT_EQ(time_slice_length, 0u);
    // The requested length is remembered although a null callback keeps the active one at 0.
    EXPECT_EQ(time_slice_length_requested, 256u);
}

TEST_F(Chain, CallFunctionAt) {
    AllegrexContext other{};
    h.define(0x08900000, "target", [](Runtime&, AllegrexContext& ctx) {
        // Register 0 always reads as zero on this CPU, so the 9 must be gone once the call is
        // over.
        ctx.gpr[0] = 9;
        ctx.gpr[2] = 0x1234;
        ctx.pc = 0x08900100;
    });
    EXPECT_TRUE(call_function_at(h.rt(), 0x08900000, other));
    EXPECT_EQ(other.gpr[0], 0u);
    EXPECT_EQ(other.gpr[2], 0x1234u);
    EXPECT_EQ(other.pc, 0x08900100u);
    EXPECT_EQ(h.ctx().gpr[2], 0u); // the live context is untouched

    // Inside the flat range an empty slot answers alone, even when the map has the address.
    h.rt().function_table[(0x08900000 - h.rt().table_base) / 4] = nullptr;
    EXPECT_FALSE(call_function_at(h.rt(), 0x08900000, other));
    EXPECT_FALSE(call_function_at(h.rt(), 0x08900004, other));

    // Address 4 lies below the flat table, so this function is found through the map.
    h.define(4, "psp_callback_return", RuntimeHarness::jump(0x08900200));
    EXPECT_TRUE(call_function_at(h.rt(), 4, other));
    EXPECT_EQ(other.pc, 0x08900200u);
    EXPECT_EQ(h.rt().chain_depth, 0u);
}

TEST(GuestFault, MessagesStopTheRunAndReplaceTheReason) {
    RuntimeHarness h;
    // The address comes first and the instruction word second; the message prints them the other
    // way round.
    arithmetic_overflow(h.rt(), 0x08A497EC, 0x00A52820);
    EXPECT_TRUE(h.rt().stopped());
    EXPECT_EQ(h.rt().stop_reason(), "Allegrex arithmetic overflow for 0x00A52820 at 0x08A497EC");
    unsupported_instruction(h.rt(), 0x08A63FF8, 0, "invalid internal function entry");
    EXPECT_EQ(h.rt().stop_reason(),
              "Unsupported Allegrex instruction 0x00000000 at 0x08A63FF8: invalid internal function entry");
}

} // namespace
} // namespace orvix
