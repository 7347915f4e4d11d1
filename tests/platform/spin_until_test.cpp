// The bounded spin: it ends when its condition holds, after its pause count, or, whatever the count, after its time.
#include "platform/spin_pause.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

using mox::platform::spin_until;

TEST(SpinUntil, EndsWhenTheConditionHolds) {
    int tests = 0;
    EXPECT_TRUE(spin_until([&] { return ++tests == 5; }, 1000));
    EXPECT_EQ(tests, 5);
}

TEST(SpinUntil, EndsAfterItsPauses) {
    int tests = 0;
    EXPECT_FALSE(spin_until([&] { return ++tests < 0; }, 100));
    EXPECT_EQ(tests, 101); // before each of the 100 pauses and once after the last
}

// A count that stands for a duration ends by the clock: with no time to spin, the spin ends at its second clock read,
// 128 pauses in, with one last test of the condition.
TEST(SpinUntil, EndsByTheClockWhateverItsCount) {
    int tests = 0;
    EXPECT_FALSE(spin_until([&] { return ++tests < 0; }, std::numeric_limits<std::int64_t>::max(), 0));
    EXPECT_EQ(tests, 130);
}

} // namespace
