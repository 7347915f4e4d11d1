/*
 * Checks how a Runtime records functions and units, and which environment switches it reads when
 * built. A function goes into a map under its full address and, if aligned and in main RAM, into a
 * flat table with one slot per four bytes; a chain table grows along with it. Units sit in arrays
 * by index and share one base and size, taken from the first valid registration. Registering an
 * ordinary function inside a unit takes that unit out of use, so the order of registrations
 * matters. The switch cases set the environment before building the Runtime.
 */
#include "base/error.h"
#include "runtime/runtime.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace orvix {
namespace {

using test::RuntimeHarness;
using test::ScopedEnv;

// None of these functions runs here; the cases compare their addresses.
void fn_a(Runtime&, AllegrexContext&) {}
void fn_b(Runtime&, AllegrexContext&) {}
void thunk(Runtime&, AllegrexContext&) {}
bool body(Runtime&, AllegrexContext&, std::uint16_t, HotState*) { return true; }

// The mask drops the mirror bits, so 0x48804000 and 0x08804000 give the same slot. The address
// must not lie below table_base, and the result goes stale when a lower registration moves that
// base.
std::size_t slot(const Runtime& rt, std::uint32_t address) { return ((address & 0x1FFFFFFF) - rt.table_base) / 4; }

TEST(RuntimeObject, MemoryIsTheFirstMemberAndTheContextStartsZeroed) {
    Runtime rt(0x2000000);
    EXPECT_EQ(static_cast<void*>(&rt), static_cast<void*>(&rt.memory));
    AllegrexContext zero{};
    // The comparison below covers raw bytes, padding included, so the reference object is cleared
    // with memset as well.
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&rt.context(), &zero, sizeof zero), 0);
    EXPECT_EQ(rt.hle_slot_cache.size(), 256u);
    EXPECT_EQ(rt.chain_depth_limit, 48u);
    EXPECT_EQ(rt.unit_table_enabled, 1);
    EXPECT_EQ(rt.hle_function_names.size(), 88u);
    EXPECT_FALSE(rt.stopped());
}

TEST(Registry, TableBaseAndGrowth) {
    Runtime rt(0x2000000);
    rt.register_function(0x08804000, &fn_a, "first");
    EXPECT_EQ(rt.table_base, 0x08800000u);
    // The table covers whole megabytes: 0x08804000 rounds down to 0x08800000, and 0x100000 bytes
    // at four per slot make 0x40000 slots. The function at 0x08A00000 extends the end to
    // 0x08B00000, which gives 0xC0000.
    EXPECT_EQ(rt.function_table.size(), 0x40000u);
    EXPECT_EQ(rt.chain_table.size(), 0x40000u);

    rt.register_function(0x08A00000, &fn_b, "second");
    EXPECT_EQ(rt.function_table.size(), 0xC0000u);
    EXPECT_EQ(rt.chain_table.size(), 0xC0000u);

    // An address below the base grows the table at the front by 0x40000 slots. Both tables must
    // grow alike, as one slot index serves both.
    rt.register_function(0x08700004, &fn_a, "third");
    EXPECT_EQ(rt.table_base, 0x08700000u);
    EXPECT_EQ(rt.function_table.size(), 0x100000u);
    EXPECT_EQ(rt.chain_table.size(), 0x100000u);
    // Earlier slots moved up by 0x40000.
    EXPECT_EQ(rt.function_table[0x40000 + 0x1000], &fn_a);
    EXPECT_EQ(rt.function_table[0x40000 + 0x80000], &fn_b);
    EXPECT_EQ(rt.function_table[1], &fn_a);
    EXPECT_EQ(rt.function_count(), 3u);
}

TEST(Registry, MirrorSharesTheFlatSlotButNotTheMapEntry) {
    Runtime rt(0x2000000);
    rt.register_function(0x08804000, &fn_a, "low");
    rt.register_function(0x48804000, &fn_b, "mirror");
    EXPECT_EQ(rt.function_count(), 2u);
    // The later registration wins the shared slot, while the map keeps both because its key is the
    // unmasked address.
    EXPECT_EQ(rt.function_table[slot(rt, 0x08804000)], &fn_b);
    ASSERT_NE(rt.find_function(0x08804000), nullptr);
    EXPECT_EQ(rt.find_function(0x08804000)->name, "low");
    EXPECT_EQ(rt.find_function(0x48804000)->name, "mirror");
}

TEST(Registry, SameAddressTwiceKeepsOneEntryWithTheLaterFunction) {
    Runtime rt(0x2000000);
    rt.register_function(0x08804000, &fn_a, "a");
    rt.register_function(0x08804000, &fn_b, "b");
    EXPECT_EQ(rt.function_count(), 1u);
    EXPECT_EQ(rt.find_function(0x08804000)->fn, &fn_b);
    EXPECT_EQ(rt.find_function(0x08804000)->name, "b");
    EXPECT_EQ(rt.find_function(0x08804004), nullptr);
}

TEST(Registry, UnalignedAndEdramAddressesLiveInTheMapOnly) {
    Runtime rt(0x2000000);
    rt.register_function(6, &fn_a, "odd");
    rt.register_function(0x04000000, &fn_a, "edram");
    rt.register_function(0, &fn_b, "psp_thread_return");
    EXPECT_EQ(rt.function_count(), 3u);
    // Address 6 is not a multiple of four, and 0x04000000 and 0 lie outside main RAM, so no slot
    // is made for them and the tables are not even allocated.
    EXPECT_TRUE(rt.function_table.empty());
    EXPECT_TRUE(rt.chain_table.empty());
}

TEST(Registry, NullFunctionThrowsAndChangesNothing) {
    Runtime rt(0x2000000);
    try {
        rt.register_function(0x08804000, nullptr, "x");
        FAIL() << "no Error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Attempted to register a null recompiled function");
    }
    // The null check comes before the map and the tables are touched, so a caller that catches the
    // Error finds the registry as it was.
    EXPECT_EQ(rt.function_count(), 0u);
    EXPECT_TRUE(rt.function_table.empty());
}

TEST(Registry, UnitNamesOfElevenAndTwelveCharacters) {
    Runtime rt(0x2000000);
    rt.register_unit(0, 0x08804000, 0x4000, &thunk, &body);
    rt.register_unit(1, 0x08808000, 0x4000, &thunk, &body);

    // The label must include the trailing underscore. With it the function counts as the unit's
    // own entry and also fills the chain slot. The shorter name below is an ordinary function
    // lying inside unit 1, so it gets a flat slot but no chain slot, and it disables that unit.
    rt.register_function(0x08804000, &thunk, "recomp_unit_");
    EXPECT_EQ(rt.chain_table[slot(rt, 0x08804000)], &thunk);
    EXPECT_EQ(rt.unit_entries[0], &thunk);

    rt.register_function(0x08808000, &thunk, "recomp_unit");
    EXPECT_EQ(rt.function_table[slot(rt, 0x08808000)], &thunk);
    EXPECT_EQ(rt.chain_table[slot(rt, 0x08808000)], nullptr);
    EXPECT_EQ(rt.unit_disabled[1], 1);
    EXPECT_EQ(rt.unit_entries[1], nullptr);
    EXPECT_EQ(rt.unit_disabled[0], 0);
}

TEST(Registry, UnitGeometryFromTheFirstCallAndTurnedOffByAConflict) {
    Runtime rt(0x2000000);
    rt.register_unit(3, 0x08810000, 0x4000, &thunk, &body);
    // The base is worked back from the index: 0x08810000 - 3 * 0x4000 = 0x08804000. Later units
    // must agree with this base and size.
    EXPECT_EQ(rt.unit_base, 0x08804000u);
    EXPECT_EQ(rt.unit_size, 0x4000u);
    EXPECT_EQ(rt.unit_entries[3], &thunk);

    // A different size breaks the rule that one base and one size locate all units, so the whole
    // table is switched off and its entries are cleared. The matching registration after it does
    // not bring the table back.
    rt.register_unit(4, 0x08814000, 0x2000, &thunk, &body);
    EXPECT_EQ(rt.unit_table_enabled, 0);
    EXPECT_EQ(rt.unit_base, 0u);
    EXPECT_EQ(rt.unit_size, 0u);
    EXPECT_EQ(rt.unit_entries[3], nullptr);

    rt.register_unit(5, 0x08818000, 0x4000, &thunk, &body);
    EXPECT_EQ(rt.unit_entries[5], nullptr);
    EXPECT_EQ(rt.unit_size, 0u);
}

TEST(Registry, InvalidUnitRegistrationsChangeNothing) {
    Runtime rt(0x2000000);
    // Each call breaks one rule: an index of 512, a size of zero, a null thunk, and a base too low
    // for its index. Subtracting 2 * 0x4000 from 0x4000 would wrap around below zero.
    rt.register_unit(512, 0x08804000 + 512 * 0x4000, 0x4000, &thunk, &body);
    rt.register_unit(0, 0x08804000, 0, &thunk, &body);
    rt.register_unit(0, 0x08804000, 0x4000, nullptr, &body);
    rt.register_unit(2, 0x4000, 0x4000, &thunk, &body); // 2 x 0x4000 exceeds the base
    EXPECT_EQ(rt.unit_size, 0u);
    // A rejected registration is not a conflict: the table stays enabled and the geometry is still
    // open for the first valid call.
    EXPECT_EQ(rt.unit_table_enabled, 1);
    for (std::uint32_t k = 0; k < unit_table_capacity; ++k) {
        ASSERT_EQ(rt.unit_entries[k], nullptr);
        ASSERT_EQ(rt.unit_bodies[k], nullptr);
    }
}

TEST(Registry, StubInsideAUnitTurnsThatUnitOffForGood) {
    Runtime rt(0x2000000);
    // This comes to 0x08B08000, so the unit ends at 0x08B0C000 and the stub at 0x08B0BD74 falls
    // inside it. The neighbour, unit 194, must stay on.
    const std::uint32_t base193 = 0x08804000 + 193 * 0x4000;
    rt.register_unit(193, base193, 0x4000, &thunk, &body);
    rt.register_unit(194, base193 + 0x4000, 0x4000, &thunk, &body);
    rt.register_function(base193, &thunk, "recomp_unit_0193");
    rt.register_function(0x08B0BD74, &fn_a, "IoFileMgrForUser::0x6A638D83");
    EXPECT_EQ(rt.unit_disabled[193], 1);
    EXPECT_EQ(rt.unit_entries[193], nullptr);
    EXPECT_EQ(rt.unit_entries[194], &thunk);
    EXPECT_EQ(rt.chain_table[slot(rt, 0x08B0BD74)], nullptr);
    EXPECT_EQ(rt.function_table[slot(rt, 0x08B0BD74)], &fn_a);
    EXPECT_EQ(rt.function_table[slot(rt, base193)], &thunk);

    // A later registration of the unit sets only its body; later unit labels keep it off.
    rt.register_unit(193, base193, 0x4000, &thunk, &body);
    rt.register_function(base193 + 4, &thunk, "recomp_unit_0193");
    EXPECT_EQ(rt.unit_entries[193], nullptr);
    EXPECT_EQ(rt.unit_bodies[193], &body);
    EXPECT_EQ(rt.unit_disabled[193], 1);
}

TEST(Registry, StopReplacesTheEarlierReason) {
    Runtime rt(0x2000000);
    rt.stop("A");
    rt.stop("B");
    EXPECT_TRUE(rt.stopped());
    EXPECT_EQ(rt.stop_reason(), "B");
}

// An unset depth and an empty one are different inputs, hence the optional.
struct ChainDepthCase {
    std::optional<std::string> depth;
    bool no_chain;
    std::uint32_t expected;
};

// gtest finds this overload by argument-dependent lookup and uses it to print the parameter.
void PrintTo(const ChainDepthCase& c, std::ostream* out) {
    *out << (c.depth ? "\"" + *c.depth + "\"" : std::string("unset")) << (c.no_chain ? " no-chain" : "");
}

class ChainDepthSwitch : public ::testing::TestWithParam<ChainDepthCase> {};

TEST_P(ChainDepthSwitch, GivesTheLimit) {
    const ChainDepthCase& c = GetParam();
    // Where an empty value cannot be set, the case could not be told from the unset one, so it is
    // skipped.
    if (c.depth && c.depth->empty() && !test::empty_env_values_supported()) {
        GTEST_SKIP() << "empty environment values cannot be set here";
    }
    // Both switches must be in place before the Runtime is built, since its constructor works out
    // the limit. Depths up to 4096 are taken, with "0x10" giving 16 and "010" giving 8; 4097,
    // "-1", "48x" and an empty string fall back to 48. The no-chain switch overrides a valid depth
    // with 0.
    ScopedEnv depth("ORVIX_CHAIN_DEPTH", c.depth);
    ScopedEnv no_chain("ORVIX_NO_CHAIN", c.no_chain ? std::optional<std::string>("1") : std::nullopt);
    Runtime rt(0x2000000);
    EXPECT_EQ(rt.chain_depth_limit, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ChainDepthSwitch,
                         ::testing::Values(ChainDepthCase{std::nullopt, false, 48}, ChainDepthCase{"4096", false, 4096},
                                           ChainDepthCase{"4097", false, 48}, ChainDepthCase{"-1", false, 48},
                                           ChainDepthCase{"48x", false, 48}, ChainDepthCase{"", false, 48},
                                           ChainDepthCase{"0x10", false, 16}, ChainDepthCase{"010", false, 8},
                                           ChainDepthCase{"0x10", true, 0}));

TEST(RuntimeObject, FlagSwitchesCountWhenPresent) {
    {
        // These switches count by presence, so even "0" turns one on. The inner block ends before
        // the second half, which unsets them all to see the flags off.
        ScopedEnv histogram("ORVIX_HLE_HISTOGRAM", "0");
        ScopedEnv count("ORVIX_COUNT_PC", "junk");
        Runtime rt(0x2000000);
        EXPECT_TRUE(rt.hle_histogram_enabled);
        EXPECT_TRUE(rt.count_dispatches);
    }
    ScopedEnv histogram("ORVIX_HLE_HISTOGRAM", std::nullopt);
    ScopedEnv a("ORVIX_REPORT_DISPATCH_COUNT", std::nullopt);
    ScopedEnv b("ORVIX_PROFILE_DISPATCH", std::nullopt);
    ScopedEnv c("ORVIX_COUNT_PC", std::nullopt);
    Runtime rt(0x2000000);
    EXPECT_FALSE(rt.hle_histogram_enabled);
    EXPECT_FALSE(rt.count_dispatches);
}

} // namespace
} // namespace orvix
