/*
 * Reads the host's monotonic counter, QueryPerformanceCounter on Windows and CLOCK_MONOTONIC
 * elsewhere, and scales it with ticks_to_ns.
 */
#include "base/steady_clock.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace orvix {

#ifdef _WIN32
std::int64_t steady_clock_now_ns() {
    // The frequency is fixed while the system runs, so one query is enough.
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return ticks_to_ns(ticks.QuadPart, frequency);
}
#else
std::int64_t steady_clock_now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Already nanoseconds: at this frequency ticks_to_ns returns its input unchanged.
    return ticks_to_ns(static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec, 1'000'000'000);
}
#endif

} // namespace orvix
