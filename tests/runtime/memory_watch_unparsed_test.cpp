/*
 * Runs stores of each width, a partial word store, a copy and a fill with a watch switch that is
 * present but is no number. Memory must change as usual and stderr must stay empty. The
 * initializer sets the switch before main, ahead of the first GuestMemory.
 */
#include "runtime/guest_memory.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

const bool watch_switch_set = [] {
    test::set_env("ORVIX_WATCH_WRITE", "not-a-number");
    return true;
}();

} // namespace

// A watch switch that does not parse still sends every store down the checked path, but reports nothing.
TEST(WriteWatchUnparsed, StoresWorkAndPrintNothing) {
    ASSERT_TRUE(watch_switch_set);
    GuestMemory mem(0x2000000);
    EXPECT_TRUE(mem.write_watch);
    ::testing::internal::CaptureStderr();
    mem.write32(0x08000000, 0x11223344);
    mem.write16(0x04000002, 0x5566);
    mem.write8(0x09FFFFFF, 0x77);
    mem.store_word_left(0x08000010, 0xAABBCCDD);
    mem.copy_in(0x08000020, "abc", 4);
    mem.zero(0x08000000, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(mem.read32(0x08000000), 0x11220000u);
    // The EDRAM repeats, so 0x04600002 reads back what was stored at 0x04000002.
    EXPECT_EQ(mem.read16(0x04600002), 0x5566u);
    EXPECT_EQ(mem.read8(0x09FFFFFF), 0x77u);
    // A left store at an aligned address writes just the register's top byte, 0xAA, into the
    // lowest byte.
    EXPECT_EQ(mem.read32(0x08000010), 0x000000AAu);
    EXPECT_EQ(mem.read_c_string(0x08000020, 4), "abc");
}
