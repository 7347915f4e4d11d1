/*
 * Checks the process-wide record of the running guest thread: its uid, its name in a fixed buffer,
 * and a generation counter that makes an earlier stamp go stale once another thread is set. The
 * cases share these globals, so each one sets the state it reads before checking it.
 */
#include "runtime/current_thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace orvix;

TEST(CurrentThread, NameIsCutTo63BytesAndZeroFilled) {
    set_current_thread(7, std::string(100, 'n'));
    EXPECT_EQ(std::string(current_thread_name()), std::string(63, 'n'));
    EXPECT_EQ(current_guest_thread_name[63], '\0');
    set_current_thread(7, "idle");
    EXPECT_STREQ(current_thread_name(), "idle");
    for (std::size_t i = 4; i < sizeof current_guest_thread_name; ++i) {
        EXPECT_EQ(current_guest_thread_name[i], '\0') << i;
    }
    set_current_thread(7, "");
    EXPECT_STREQ(current_thread_name(), "");
}

TEST(CurrentThread, StampDetectsASwitchEvenBackToTheSameThread) {
    set_current_thread(0x04000010, "main");
    const ThreadStamp stamp = capture_thread_stamp();
    EXPECT_EQ(stamp.uid, 0x04000010u);
    EXPECT_EQ(current_thread_uid(), 0x04000010u);
    set_current_thread(0x04000010, "main"); // same thread again: no switch
    EXPECT_TRUE(same_thread(stamp));
    EXPECT_EQ(thread_switch_generation, stamp.generation);

    set_current_thread(0x04000011, "worker");
    EXPECT_FALSE(same_thread(stamp));
    // Going from 0x04000010 to 0x04000011 adds one and going back adds another, so the stamp stays
    // stale although its uid matches again.
    EXPECT_EQ(thread_switch_generation, stamp.generation + 1);
    set_current_thread(0x04000010, "main");
    EXPECT_EQ(current_thread_uid(), stamp.uid);
    EXPECT_FALSE(same_thread(stamp));
    EXPECT_EQ(thread_switch_generation, stamp.generation + 2);
}

TEST(CurrentThread, LastDispatchPcIsThePlainVariable) {
    last_dispatched_pc = 0x08804040;
    EXPECT_EQ(last_dispatch_pc(), 0x08804040u);
    last_dispatched_pc = 0;
}
