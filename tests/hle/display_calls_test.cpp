// The sceDisplay calls: their arguments, errors and the display state they keep.
#include "hle/kernel/display_calls.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/profile_handlers.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace mox::test {
namespace {

// Runs the handlers straight on the fixture's context, with no guest thread or script in between,
// so each check sees the state right after one call.
class DisplayCalls : public KernelFixture {
protected:
    // Puts the arguments in a0 to a3 (0 when omitted) and returns v0. The 0xDEADBEEF planted in v0
    // first means that a handler which writes no result fails its comparison, where a leftover 0
    // would look like success.
    std::uint32_t call(HleFunction handler, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                       std::uint32_t a3 = 0) {
        ctx().gpr[reg::a0] = a0;
        ctx().gpr[reg::a1] = a1;
        ctx().gpr[reg::a2] = a2;
        ctx().gpr[reg::a3] = a3;
        ctx().gpr[reg::v0] = 0xDEADBEEF;
        handler(rt(), ctx());
        return ctx().gpr[reg::v0];
    }
};

TEST_F(DisplayCalls, StartValues) {
    EXPECT_EQ(kernel.display.width, 480u);
    EXPECT_EQ(kernel.display.height, 272u);
    EXPECT_EQ(kernel.display.stride, 512u);
    EXPECT_EQ(kernel.display.framebuffer_address, 0u);
    EXPECT_EQ(kernel.display.pixel_format, 0u);
}

TEST_F(DisplayCalls, SetModeChecksModeAndSize) {
    struct Case {
        std::uint32_t mode, width, height, result;
    };
    const Case cases[] = {
        {0, 320, 240, 0},
        {1, 480, 272, error_invalid_value},
        {0, 0, 272, error_invalid_value},
        {0, 481, 272, error_invalid_value},
        {0, 480, 273, error_invalid_value},
        {0, 480, 0, error_invalid_value},
        {0, 0xFFFFFFFF, 272, error_invalid_value}, // unsigned: -1 is not small
        {0, 1, 1, 0},
        {0, 480, 272, 0},
    };
    // The expected size carries over from case to case. After the first case it is 320x240, and
    // the six rejected cases must leave it there; several of them pass a valid 272 or 480 beside
    // the bad value, so storing one half before checking the other would show.
    std::uint32_t width = 480, height = 272;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(call(sceDisplaySetMode, c.mode, c.width, c.height), c.result);
        if (c.result == 0) {
            width = c.width;
            height = c.height;
        }
        EXPECT_EQ(kernel.display.width, width); // an error keeps the previous size
        EXPECT_EQ(kernel.display.height, height);
    }
}

TEST_F(DisplayCalls, SetFrameBufChecksAddressThenFormatAndSync) {
    struct Case {
        std::uint32_t address, stride, format, sync, result;
    };
    const Case cases[] = {
        {0x04000000, 512, 3, 0, 0},
        {0, 512, 3, 1, 0}, // address 0 is stored
        {0x04000000, 512, 4, 0, error_invalid_value},
        {0x04000000, 512, 0, 2, error_invalid_value},
        {0x00001000, 512, 0, 0, error_invalid_framebuffer},
        {0x00001000, 512, 9, 5, error_invalid_framebuffer}, // the address is tested first
        {0x0A000000, 512, 0, 0, error_invalid_framebuffer}, // just past 32 MiB of RAM
        {0x09FFFFFC, 512, 1, 0, 0},                         // the last word of RAM
        {0x44000000, 7, 2, 1, 0},                           // the uncached mirror; the width is not checked
    };
    // Holds what the last accepted call stored. The first case is accepted and sets all three
    // compared fields, and after the second, a rejected call must leave address 0 in place.
    DisplayState expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(orvix::format_hex32(c.address));
        EXPECT_EQ(call(sceDisplaySetFrameBuf, c.address, c.stride, c.format, c.sync), c.result);
        if (c.result == 0) {
            expected.framebuffer_address = c.address;
            expected.stride = c.stride;
            expected.pixel_format = c.format;
        }
        EXPECT_EQ(kernel.display.framebuffer_address, expected.framebuffer_address);
        EXPECT_EQ(kernel.display.stride, expected.stride);
        EXPECT_EQ(kernel.display.pixel_format, expected.pixel_format);
    }
}

TEST_F(DisplayCalls, IsVblankInTheFirst3336MicrosecondsOfAPeriod) {
    struct Case {
        std::uint64_t time_us;
        std::uint32_t result;
    };
    // A period is 16683 microseconds, so the cases sit on both sides of each edge: 20018 is 3335
    // into the second period and still inside, 20019 is 3336 into it and outside.
    for (const Case c :
         {Case{0, 1}, Case{3335, 1}, Case{3336, 0}, Case{16682, 0}, Case{16683, 1}, Case{20018, 1}, Case{20019, 0}}) {
        kernel.clock.time_us = c.time_us;
        EXPECT_EQ(call(sceDisplayIsVblank), c.result) << c.time_us;
    }
}

TEST_F(DisplayCalls, GetVcountIsTheLowWordOfTheCount) {
    // 2^32 + 5 needs 33 bits; the register takes the low 32, which are 5.
    kernel.clock.vblank_count = (std::uint64_t{1} << 32) + 5;
    EXPECT_EQ(call(sceDisplayGetVcount), 5u);
    kernel.clock.vblank_count = 0xFFFFFFFF;
    EXPECT_EQ(call(sceDisplayGetVcount), 0xFFFFFFFFu);
}

TEST_F(DisplayCalls, TickLinesWhenAsked) {
    orvix::test::ScopedEnv diag("MOX_TICK_DIAG", std::string("0")); // present, whatever the value
    ::testing::internal::CaptureStderr();
    call(sceDisplaySetFrameBuf, 0x04000000, 512, 3, 1);
    call(sceDisplaySetFrameBuf, 0x04000000, 512, 3, 1); // the same address again: no line
    call(sceDisplaySetFrameBuf, 0x04088000, 512, 1, 0);
    kernel.clock.vblank_count = 7;
    // The GetVcount line prints s5 as an unsigned decimal, so all ones must come out as
    // 4294967295. call() writes a0 to a3 and v0 alone, which leaves this value in place for the
    // handler.
    ctx().gpr[reg::s5] = 0xFFFFFFFF;
    call(sceDisplayGetVcount, 42);
    // Three SetFrameBuf calls give two lines, since a line depends on the address having changed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[tick] SetFrameBuf 0x04000000 stride=512 fmt=3\n"
                                                        "[tick] SetFrameBuf 0x04088000 stride=512 fmt=1\n"
                                                        "[tick] GetVcount uid=0 a0=42 s5=4294967295 vblank=7\n");
}

TEST_F(DisplayCalls, NoLinesWithoutTheSwitch) {
    // The unset variable holds for this scope, so a switch left on in the surrounding environment
    // cannot add lines.
    orvix::test::ScopedEnv diag("MOX_TICK_DIAG", std::nullopt);
    ::testing::internal::CaptureStderr();
    call(sceDisplaySetFrameBuf, 0x04000000, 512, 3, 1);
    call(sceDisplayGetVcount);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace mox::test
