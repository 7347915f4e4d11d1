/*
 * Tells steady time and waits for a deadline on it, sleeping through the bulk and spinning only at
 * the end. wait_until_ns takes the calling thread's timer from thread_timer and falls back to a
 * loop of Sleep calls when that is null.
 */
#include "platform/win32/win32_clock.h"

#include "base/steady_clock.h"
#include "platform/spin_pause.h"

#include <windows.h>

#include <algorithm>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace mox::platform::win32 {

namespace {

constexpr std::int64_t spin_ns = 500'000;
constexpr std::int64_t max_sleep_ms = 86'400'000;

struct ThreadTimer {
    bool tried = false;
    HANDLE handle = nullptr;

    ~ThreadTimer() {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
};

// tried is set even when creation fails, so a thread without a timer stays on the Sleep path and
// does not ask again.
HANDLE thread_timer() {
    thread_local ThreadTimer timer;
    if (!timer.tried) {
        timer.tried = true;
        timer.handle =
            CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    }
    return timer.handle;
}

} // namespace

std::int64_t Win32Clock::now_ns() { return orvix::steady_clock_now_ns(); }

void Win32Clock::wait_until_ns(std::int64_t deadline) {
    HANDLE timer = thread_timer();
    if (timer == nullptr) {
        for (;;) {
            const std::int64_t left = deadline - now_ns();
            if (left <= 0) {
                return;
            }
            // Rounds up, so 1,200,000 ns left sleeps 2 ms; the one-day cap keeps the value within
            // a DWORD, and the loop covers longer waits.
            Sleep(static_cast<DWORD>(std::min((left + 999'999) / 1'000'000, max_sleep_ms)));
        }
    }
    const std::int64_t remaining = deadline - now_ns() - spin_ns;
    if (remaining > 0) {
        LARGE_INTEGER due;
        // With the deadline 2 ms away, remaining is 1,500,000 and due is -15,000, a 1.5 ms sleep.
        due.QuadPart = -(remaining / 100); // relative, in 100-ns units
        if (SetWaitableTimerEx(timer, &due, 0, nullptr, nullptr, nullptr, 0)) {
            WaitForSingleObject(timer, INFINITE);
        }
    }
    // Takes the whole wait when the deadline is within spin_ns or arming the timer failed.
    while (now_ns() < deadline) {
        spin_pause();
    }
}

} // namespace mox::platform::win32
