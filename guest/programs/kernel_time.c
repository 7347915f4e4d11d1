/*
 * System time and the real-time clock: the system clock is guest time in microseconds, which the test moves only
 * with delays (there is no time-slice tick), so that its low word can be made to wrap; the RTC tick counts
 * microseconds from 0001-01-01. Only sceKernelLibcTime and sceKernelLibcGettimeofday read the host's clock, so of
 * them only their consistency is shown.
 */
#include <psp_imports.h>

#include "test_report.h"

typedef struct {
    unsigned short year, month, day, hour, minute, second;
    unsigned int microsecond;
} DateTime;

static void rtc_tick(const char* label, unsigned short year, unsigned short month, unsigned short day,
                     unsigned short hour, unsigned short minute, unsigned short second, unsigned int microsecond) {
    DateTime date = {year, month, day, hour, minute, second, microsecond};
    SceUInt64 tick = 0;
    int result = sceRtcGetTick(&date, &tick);
    test_str("date", label);
    test_dec("  result", result);
    test_dec64("  tick", (long long)tick);
}

int main(void) {
    test_line("system clock");
    unsigned int clock[2] = {0, 1}; /* 2^32 us */
    unsigned int seconds = 0, micros = 0;
    test_dec("SysClock2USec", sceKernelSysClock2USec(clock, &seconds, &micros));
    test_dec("  seconds", (int)seconds);
    test_dec("  microseconds", (int)micros);
    test_dec("SysClock2USecWide", sceKernelSysClock2USecWide(3000000123LL, &seconds, &micros));
    test_dec("  seconds", (int)seconds);
    test_dec("  microseconds", (int)micros);

    test_line("guest time");
    test_dec64("wide at start", sceKernelGetSystemTimeWide());
    test_dec("delay 2^32 - 1", sceKernelDelayThread(0xFFFFFFFFu));
    test_hex("low", sceKernelGetSystemTimeLow());
    test_dec("delay 10", sceKernelDelayThread(10));
    test_dec("low", (int)sceKernelGetSystemTimeLow());
    test_dec("libc clock", (int)sceKernelLibcClock());
    test_dec64("wide", sceKernelGetSystemTimeWide());
    unsigned int system_time[2] = {0, 0};
    test_dec("GetSystemTime", sceKernelGetSystemTime(system_time));
    test_dec("  low word", (int)system_time[0]);
    test_dec("  high word", (int)system_time[1]);

    test_line("real-time clock");
    rtc_tick("0001-01-01 00:00:00.000000", 1, 1, 1, 0, 0, 0, 0);
    rtc_tick("1970-01-01 00:00:00.000000", 1970, 1, 1, 0, 0, 0, 0);
    rtc_tick("2000-02-29 12:34:56.000789", 2000, 2, 29, 12, 34, 56, 789);
    rtc_tick("1970, month 0, day 0", 1970, 0, 0, 0, 0, 0, 0);
    SceUInt64 top = 0x8000000000000000ULL, zero = 0;
    test_dec("compare top bit with 0", sceRtcCompareTick(&top, &zero));
    test_dec("compare 0 with top bit", sceRtcCompareTick(&zero, &top));
    test_dec("compare equal", sceRtcCompareTick(&top, &top));

    test_line("host clock");
    int stored = 0;
    int now = sceKernelLibcTime(&stored);
    test_dec("time stores what it returns", now == stored);
    test_dec("time without a pointer", sceKernelLibcTime(0) - now <= 1);
    unsigned int tv[2] = {0, 1000000};
    unsigned int tz[2] = {7, 7};
    test_dec("gettimeofday", sceKernelLibcGettimeofday(tv, tz));
    test_dec("  seconds agree", tv[0] - (unsigned int)now <= 1);
    test_dec("  microseconds below 1000000", tv[1] < 1000000);
    test_dec("  time zone cleared", tz[0] == 0 && tz[1] == 0);
    test_line("done");
    return test_finish() == 0 ? 0 : 1;
}
