/*
 * Serves the guest's calls that read, convert and compare times. Arguments come in from a0 upward
 * and a status or the value itself goes out in v0; a 64-bit clock travels either through guest
 * memory as two words or, in the Wide calls, in registers. The handlers keep no state between
 * calls, so they may run in any order. The conversions to and from memory share read64, write64
 * and write_clock_parts, which fix the word order and the unit of one microsecond.
 */
#include "hle/kernel/time_calls.h"

#include "base/system_clock.h"
#include "hle/kernel/kernel_errors.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/runtime.h"

namespace mox {

using orvix::AllegrexContext;
using orvix::GuestMemory;
using orvix::Runtime;
namespace reg = orvix::reg;

namespace {

constexpr std::uint64_t us_per_second = 1'000'000;
constexpr std::int64_t host_ticks_per_second = 10'000'000; // the wall clock counts 100 ns
constexpr std::int64_t host_ticks_per_us = 10;

// An address that is not 0 with n bytes of guest memory there.
bool valid(const GuestMemory& m, std::uint32_t address, std::uint64_t n) {
    return address != 0 && m.is_valid_range(address, n);
}

// The low word lies at the lower address. The high word is widened before the shift, because
// shifting a 32-bit value by 32 is undefined.
std::uint64_t read64(const GuestMemory& m, std::uint32_t address) {
    return m.read32(address) | (std::uint64_t{m.read32(address + 4)} << 32);
}

void write64(GuestMemory& m, std::uint32_t address, std::uint64_t value) {
    m.write32(address, static_cast<std::uint32_t>(value));
    m.write32(address + 4, static_cast<std::uint32_t>(value >> 32));
}

// Seconds and microseconds of a clock, each written only where its destination is guest memory.
void write_clock_parts(GuestMemory& m, std::uint64_t clock, std::uint32_t seconds_address,
                       std::uint32_t micros_address) {
    if (valid(m, seconds_address, 4)) {
        // A clock of 2,500,000 gives 2 seconds here and 500,000 microseconds below. The quotient
        // is cut to 32 bits, while the remainder stays below 1,000,000 and fits.
        m.write32(seconds_address, static_cast<std::uint32_t>(clock / us_per_second));
    }
    if (valid(m, micros_address, 4)) {
        m.write32(micros_address, static_cast<std::uint32_t>(clock % us_per_second));
    }
}

} // namespace

void sceKernelUSec2SysClock(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t clock = ctx.gpr[reg::a1];
    if (!valid(rt.memory, clock, 8)) {
        ctx.gpr[reg::v0] = error_illegal_address;
        return;
    }
    // The argument is 32 bits wide, so the high word written is 0.
    write64(rt.memory, clock, ctx.gpr[reg::a0]);
    ctx.gpr[reg::v0] = 0;
}

void sceKernelUSec2SysClockWide(Runtime&, AllegrexContext& ctx) { set_result64(ctx, ctx.gpr[reg::a0]); }

void sceKernelSysClock2USec(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t clock = ctx.gpr[reg::a0];
    if (!valid(rt.memory, clock, 8)) {
        ctx.gpr[reg::v0] = error_illegal_address;
        return;
    }
    // Output addresses that are 0 or outside guest memory are passed over without an error; only
    // the clock's own address can make the call fail.
    write_clock_parts(rt.memory, read64(rt.memory, clock), ctx.gpr[reg::a1], ctx.gpr[reg::a2]);
    ctx.gpr[reg::v0] = 0;
}

void sceKernelSysClock2USecWide(Runtime& rt, AllegrexContext& ctx) {
    // The clock takes up a0 (low) and a1 (high), which moves the output addresses to a2 and a3,
    // one register later than in sceKernelSysClock2USec.
    const std::uint64_t clock = ctx.gpr[reg::a0] | (std::uint64_t{ctx.gpr[reg::a1]} << 32);
    write_clock_parts(rt.memory, clock, ctx.gpr[reg::a2], ctx.gpr[reg::a3]);
    ctx.gpr[reg::v0] = 0;
}

void sceKernelGetSystemTime(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t clock = ctx.gpr[reg::a0];
    if (!valid(rt.memory, clock, 8)) {
        ctx.gpr[reg::v0] = error_illegal_address;
        return;
    }
    write64(rt.memory, clock, kernel.clock.time_us);
    ctx.gpr[reg::v0] = 0;
}

void sceKernelGetSystemTimeWide(Runtime&, AllegrexContext& ctx) { set_result64(ctx, kernel.clock.time_us); }

void system_time_low(Runtime&, AllegrexContext& ctx) {
    // The value wraps to 0 after 2^32 microseconds, about 71.6 minutes of guest time.
    ctx.gpr[reg::v0] = static_cast<std::uint32_t>(kernel.clock.time_us);
}

void sceKernelLibcTime(Runtime& rt, AllegrexContext& ctx) {
    const auto seconds = static_cast<std::uint32_t>(orvix::system_clock_now_100ns() / host_ticks_per_second);
    const std::uint32_t address = ctx.gpr[reg::a0];
    // The address is optional: the seconds go to v0 whether or not they are stored.
    if (valid(rt.memory, address, 4)) {
        rt.memory.write32(address, seconds);
    }
    ctx.gpr[reg::v0] = seconds;
}

void sceKernelLibcGettimeofday(Runtime& rt, AllegrexContext& ctx) {
    // Both fields come from this one reading. Two readings could fall on either side of a second's
    // end and give a time that is off by almost a second.
    const std::int64_t now = orvix::system_clock_now_100ns();
    const std::uint32_t time_value = ctx.gpr[reg::a0];
    const std::uint32_t time_zone = ctx.gpr[reg::a1];
    if (valid(rt.memory, time_value, 8)) {
        rt.memory.write32(time_value, static_cast<std::uint32_t>(now / host_ticks_per_second));
        // A reading of 12,345,678 ticks is 1,234,567 us, stored as 1 second and 234,567 us. The
        // divisor is cast to signed so that the whole expression stays signed, like the reading.
        rt.memory.write32(time_value + 4, static_cast<std::uint32_t>(now / host_ticks_per_us %
                                                                     static_cast<std::int64_t>(us_per_second)));
    }
    if (valid(rt.memory, time_zone, 8)) {
        write64(rt.memory, time_zone, 0);
    }
    ctx.gpr[reg::v0] = 0;
}

std::uint64_t rtc_tick_of(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                          std::uint32_t minute, std::uint32_t second, std::uint32_t microsecond) {
    // Days by 400-year eras that begin on 1 March, so that the leap day ends the year.
    const std::int64_t m = month >= 2 ? month : 1;
    const std::int64_t d = day >= 2 ? day : 1;
    // January and February count as months of the year before. The value is signed because year 0
    // with month 1 gives -1.
    const std::int64_t y = month < 3 ? std::int64_t{year} - 1 : year;
    // March becomes 0 and February 11. A month above 12 is not cut down and simply runs on past
    // February.
    const std::int64_t mp = month >= 3 ? m - 3 : m + 9;
    // Division in C++ rounds toward zero, so negative years are shifted first to round down: y =
    // -1 gives era -1 and yoe 399, which keeps yoe within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // (153 * mp + 2) / 5 is the number of days before month mp: 31 for April (mp 1), 61 for May
    // (mp 2).
    const std::int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + (153 * mp + 2) / 5 + d - 1;
    // For 0001-01-01, y is 0 and mp is 10, so doe is 306 and the day count comes out as 0.
    const std::int64_t days = era * 146097 + doe - 306; // era 0 begins on 0000-03-01
    const std::uint64_t seconds_of_day = std::uint64_t{hour} * 3600 + std::uint64_t{minute} * 60 + second;
    // Oversized time fields carry over by plain addition: minute 75 adds 4,500 seconds. A date
    // before year 1 has a negative day count, which wraps to a very large unsigned tick.
    return static_cast<std::uint64_t>(days) * 86'400'000'000ull + seconds_of_day * us_per_second + microsecond;
}

void sceRtcGetTick(Runtime& rt, AllegrexContext& ctx) {
    GuestMemory& m = rt.memory;
    const std::uint32_t date = ctx.gpr[reg::a0];
    const std::uint32_t tick = ctx.gpr[reg::a1];
    // The date is six 16-bit fields followed by a 32-bit microsecond at offset 12, 16 bytes in
    // all. Both ranges are tested before anything is written.
    if (!valid(m, date, 16) || !valid(m, tick, 8)) {
        ctx.gpr[reg::v0] = error_invalid_pointer;
        return;
    }
    write64(m, tick,
            rtc_tick_of(m.read16(date), m.read16(date + 2), m.read16(date + 4), m.read16(date + 6), m.read16(date + 8),
                        m.read16(date + 10), m.read32(date + 12)));
    ctx.gpr[reg::v0] = 0;
}

void sceRtcCompareTick(Runtime& rt, AllegrexContext& ctx) {
    // Nothing is tested first: an address outside guest memory raises Error, which ends the run.
    const std::uint64_t first = read64(rt.memory, ctx.gpr[reg::a0]);
    const std::uint64_t second = read64(rt.memory, ctx.gpr[reg::a1]);
    // The ticks compare as unsigned numbers. 0xFFFFFFFF is -1 to a guest that reads v0 as signed.
    ctx.gpr[reg::v0] = first > second ? 1u : first < second ? 0xFFFFFFFFu : 0u;
}

} // namespace mox
