// ORVIX_COUNT_PC is read by the first run of the process only, so this check has a process of its own.
#include "runtime/run_loop.h"
#include "runtime/time_slice.h"
#include "tests/support/runtime_harness.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

using test::RuntimeHarness;
using test::ScopedEnv;

TEST(CountPc, TheFirstRunFillsTheWatchListAndTurnsChainingOff) {
    ScopedEnv watch("ORVIX_COUNT_PC", "0x08A00000,bad,0x08A00004,");
    RuntimeHarness h;
    EXPECT_TRUE(h.rt().count_dispatches);
    h.define(0x08A00000, "a", RuntimeHarness::jump(0x08A00000));
    run(h.rt(), 0x08A00000, 1);
    ASSERT_EQ(pc_watch_list.count, 2u);
    EXPECT_EQ(pc_watch_list.pcs[0], 0x08A00000u);
    EXPECT_EQ(pc_watch_list.pcs[1], 0x08A00004u);
    EXPECT_EQ(chaining_disabled, 1);

    ScopedEnv later("ORVIX_COUNT_PC", "1,2,3");
    run(h.rt(), 0x08A00000, 1);
    EXPECT_EQ(pc_watch_list.count, 2u);
}

} // namespace
} // namespace orvix
