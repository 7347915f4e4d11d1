/*
 * Drives the kernel, libc and RTC time calls through the fixture's call_now, with structures and
 * results placed in guest memory as a guest program would pass them. The guest clock,
 * kernel.clock.time_us, is set directly, so the system time cases are exact; the libc calls follow
 * the host clock and are bracketed between two reads of it. A 64-bit value travels as two words,
 * low word first, either in memory or in the register pair v0 and v1. Bad addresses are tried
 * beside good ones, and the calls differ in how they answer them: an error code, a plain 0, or a
 * thrown orvix::Error.
 */
#include "base/error.h"
#include "base/system_clock.h"
#include "hle/kernel/time_calls.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

namespace mox::test {
namespace {

class Time : public KernelFixture {
protected:
    // The low word sits at the lower address: 0x100000005 is stored as 5 at address and 1 at
    // address + 4.
    std::uint64_t read64(std::uint32_t address) {
        return rt().memory.read32(address) | (std::uint64_t{rt().memory.read32(address + 4)} << 32);
    }
    void write64(std::uint32_t address, std::uint64_t value) {
        rt().memory.write32(address, static_cast<std::uint32_t>(value));
        rt().memory.write32(address + 4, static_cast<std::uint32_t>(value >> 32));
    }
    // Holds a result only right after a call that returns 64 bits; a call that sets v0 alone
    // leaves an old v1 in the high half.
    std::uint64_t result64() { return ctx().gpr[reg::v0] | (std::uint64_t{ctx().gpr[reg::v1]} << 32); }

    // A ScePspDateTime in guest memory.
    std::uint32_t date(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                       std::uint16_t minute, std::uint16_t second, std::uint32_t microsecond) {
        // Six halfwords fill offsets 0 to 11 and the 32-bit microsecond follows at 12, which makes
        // the 16 bytes.
        const std::uint32_t a = guest_buffer(16);
        const std::uint16_t fields[] = {year, month, day, hour, minute, second};
        for (int i = 0; i < 6; ++i) {
            rt().memory.write16(a + 2 * i, fields[i]);
        }
        rt().memory.write32(a + 12, microsecond);
        return a;
    }

    // Initialised after the KernelFixture base, so guest memory exists by then; gtest builds a new
    // fixture object for each test.
    const std::uint32_t clock_ = guest_buffer(8);
    const std::uint32_t seconds_ = guest_buffer(4);
    const std::uint32_t micros_ = guest_buffer(4);
};

TEST_F(Time, SysClockToSecondsAndMicroseconds) {
    // 2^32 microseconds is 4294967296, which splits into 4294 s and 967296 us; a conversion that
    // looked at the low word alone would give 0 for both.
    write64(clock_, 0x100000000ull);
    EXPECT_EQ(call_now(sceKernelSysClock2USec, {clock_, seconds_, micros_}), 0u);
    EXPECT_EQ(rt().memory.read32(seconds_), 4294u);
    EXPECT_EQ(rt().memory.read32(micros_), 967296u);

    write64(clock_, 1234567);
    EXPECT_EQ(call_now(sceKernelSysClock2USec, {clock_, 0, micros_}), 0u); // no seconds: the rest still comes
    EXPECT_EQ(rt().memory.read32(micros_), 234567u);
    // The 1 second of 1.234567 s went nowhere: the word still holds the 4294 of the first call.
    EXPECT_EQ(rt().memory.read32(seconds_), 4294u);
    EXPECT_EQ(call_now(sceKernelSysClock2USec, {0, seconds_, micros_}), 0x800200D3u);

    // The wide form takes the clock by value, low word then high word: 0x200000001 is 8589934593
    // us, so 8589 s. The microseconds address, 4, is no buffer, yet the call answers 0 and the
    // seconds are stored.
    EXPECT_EQ(call_now(sceKernelSysClock2USecWide, {0x00000001, 0x00000002, seconds_, 0x00000004}), 0u);
    EXPECT_EQ(rt().memory.read32(seconds_), static_cast<std::uint32_t>(0x200000001ull / 1000000));
}

TEST_F(Time, MicrosecondsToSysClock) {
    // All ones beforehand, so a high word that the call failed to clear would show. The input has
    // its top bit set and must be widened with zeros, not with its sign.
    write64(clock_, ~0ull);
    EXPECT_EQ(call_now(sceKernelUSec2SysClock, {0xFFFFFFF0, clock_}), 0u);
    EXPECT_EQ(read64(clock_), 0xFFFFFFF0ull);
    EXPECT_EQ(call_now(sceKernelUSec2SysClock, {5, 0}), 0x800200D3u);
    // A stale v1 that the wide call has to overwrite with 0; sign extension would leave 0xFFFFFFFF
    // there instead.
    ctx().gpr[reg::v1] = 7;
    call_now(sceKernelUSec2SysClockWide, {0x80000001});
    EXPECT_EQ(result64(), 0x80000001ull);
}

TEST_F(Time, SystemTimeIsGuestTimeAndOnlyTheLowWordWraps) {
    // Just past 32 bits: the 64-bit calls must give the whole value, while system_time_low keeps
    // only the 5.
    kernel.clock.time_us = 0x100000005ull;
    EXPECT_EQ(call_now(sceKernelGetSystemTime, {clock_}), 0u);
    EXPECT_EQ(read64(clock_), 0x100000005ull);
    EXPECT_EQ(call_now(sceKernelGetSystemTime, {0x10}), 0x800200D3u);
    call_now(sceKernelGetSystemTimeWide);
    EXPECT_EQ(result64(), 0x100000005ull);
    EXPECT_EQ(call_now(system_time_low), 5u);
    EXPECT_EQ(kernel.clock.time_us, 0x100000005ull); // read, never advanced
}

TEST_F(Time, LibcTimeAndGettimeofdayFollowTheHostClock) {
    // A second is 10,000,000 units of 100 ns. Reading the clock before and after the calls keeps
    // the test right when a second turns over in between.
    const std::int64_t before = orvix::system_clock_now_100ns() / 10'000'000;
    // With a null address the time comes back in v0 alone.
    const std::uint32_t seconds = call_now(sceKernelLibcTime, {0});
    const std::uint32_t written = call_now(sceKernelLibcTime, {seconds_});
    EXPECT_EQ(rt().memory.read32(seconds_), written);
    const std::int64_t after = orvix::system_clock_now_100ns() / 10'000'000;
    EXPECT_GE(seconds, static_cast<std::uint32_t>(before));
    EXPECT_LE(seconds, static_cast<std::uint32_t>(after));

    const std::uint32_t tv = guest_buffer(8);
    const std::uint32_t tz = guest_buffer(8);
    // Filled with ones so that the zero read back below proves both timezone words were written.
    write64(tz, ~0ull);
    EXPECT_EQ(call_now(sceKernelLibcGettimeofday, {tv, tz}), 0u);
    EXPECT_GE(rt().memory.read32(tv), static_cast<std::uint32_t>(before));
    // The extra second allows for the clock having moved on since after was read.
    EXPECT_LE(rt().memory.read32(tv), static_cast<std::uint32_t>(after) + 1);
    EXPECT_LT(rt().memory.read32(tv + 4), 1000000u);
    EXPECT_EQ(read64(tz), 0u);
    EXPECT_EQ(call_now(sceKernelLibcGettimeofday, {0, 0x20}), 0u);
}

TEST_F(Time, RtcTicksCountMicrosecondsFromYearOne) {
    struct Case {
        std::uint16_t year, month, day, hour, minute, second;
        std::uint32_t microsecond;
        std::uint64_t tick;
    };
    // 1970 begins 719162 days after year 1, and 719162 * 86400 s * 1,000,000 gives its tick. The
    // two dates in 2000 lie on either side of midnight after the leap day: they differ by
    // 41103999211 us, which is what remains of the day at 12:34:56.000789.
    const Case cases[] = {
        {1, 1, 1, 0, 0, 0, 0, 0},
        {1970, 1, 1, 0, 0, 0, 0, 62135596800000000ull},
        {2000, 2, 29, 12, 34, 56, 789, 63087424496000789ull},
        {1970, 0, 0, 0, 0, 0, 0, 62135596800000000ull}, // month 0 is January, day 0 the first
        {2000, 3, 1, 0, 0, 0, 0, 63087465600000000ull},
        {2024, 12, 31, 23, 59, 59, 999999, 63871286399999999ull},
    };
    const std::uint32_t tick = guest_buffer(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(
            call_now(sceRtcGetTick, {date(c.year, c.month, c.day, c.hour, c.minute, c.second, c.microsecond), tick}),
            0u);
        EXPECT_EQ(read64(tick), c.tick);
    }
}

TEST_F(Time, RtcGetTickRefusesAddressesOutsideMemory) {
    const std::uint32_t tick = guest_buffer(8);
    write64(tick, 0x1234);
    EXPECT_EQ(call_now(sceRtcGetTick, {0, tick}), 0x80000103u);
    EXPECT_EQ(call_now(sceRtcGetTick, {0x09FFFFF8, tick}), 0x80000103u); // 16 bytes do not fit
    // The date is good here but only 4 bytes remain before the end of memory at 0x0A000000, and a
    // tick needs 8.
    EXPECT_EQ(call_now(sceRtcGetTick, {date(2000, 1, 1, 0, 0, 0, 0), 0x09FFFFFC}), 0x80000103u);
    // None of the refused calls stored anything.
    EXPECT_EQ(read64(tick), 0x1234u);
}

TEST_F(Time, CompareTickIsUnsigned) {
    const std::uint32_t a = guest_buffer(8);
    const std::uint32_t b = guest_buffer(8);
    struct Case {
        std::uint64_t first, second;
        std::uint32_t result;
    };
    // A signed comparison would swap the first two answers, and one of the low words alone would
    // get the last wrong. 0xFFFFFFFF is -1 as the guest reads it.
    const Case cases[] = {{0x8000000000000000ull, 0, 1},
                          {0, 0x8000000000000000ull, 0xFFFFFFFF},
                          {5, 5, 0},
                          {0x100000000ull, 0xFFFFFFFF, 1}};
    for (const Case& c : cases) {
        write64(a, c.first);
        write64(b, c.second);
        EXPECT_EQ(call_now(sceRtcCompareTick, {a, b}), c.result);
    }
    // Unlike sceRtcGetTick, this call has no error code for a bad address: the memory access
    // itself throws.
    EXPECT_THROW(call_now(sceRtcCompareTick, {a, 0x10}), orvix::Error);
}

} // namespace
} // namespace mox::test
