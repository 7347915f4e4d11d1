/*
 * Checks that format_hex32 writes 0x and eight zero-padded upper-case digits over the whole 32-bit
 * range.
 */
#include "base/format_hex.h"

#include <gtest/gtest.h>

TEST(FormatHex32, KeepsLeadingZerosAndUpperCase) {
    EXPECT_EQ(orvix::format_hex32(0), "0x00000000");
    EXPECT_EQ(orvix::format_hex32(0x08804000), "0x08804000");
    EXPECT_EQ(orvix::format_hex32(10), "0x0000000A");
    EXPECT_EQ(orvix::format_hex32(0xFFFFFFFFu), "0xFFFFFFFF");
}
