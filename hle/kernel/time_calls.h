#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// System time (ThreadManForUser, UtilsForUser) and the real-time clock (sceRtc). The system clock is guest time,
// time_us, which these calls read and never advance; only sceKernelLibcTime and sceKernelLibcGettimeofday read the
// host's wall clock.
void sceKernelUSec2SysClock(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelUSec2SysClockWide(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelSysClock2USec(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelSysClock2USecWide(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelGetSystemTime(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelGetSystemTimeWide(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// sceKernelGetSystemTimeLow and sceKernelLibcClock.
void system_time_low(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelLibcTime(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelLibcGettimeofday(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceRtcGetTick(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceRtcCompareTick(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// Microseconds since 0001-01-01 00:00:00 (proleptic Gregorian) of a date and time. Month 0 or 1 is January, day 0
// or 1 the first; no other field is checked.
std::uint64_t rtc_tick_of(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                          std::uint32_t minute, std::uint32_t second, std::uint32_t microsecond);

} // namespace mox
