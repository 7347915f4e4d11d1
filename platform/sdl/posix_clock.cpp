#include "platform/sdl/posix_clock.h"

#include "base/steady_clock.h"
#include "platform/spin_pause.h"

#include <cerrno>
#include <ctime>

namespace mox::platform::sdl {

namespace {

constexpr std::int64_t spin_ns = 500'000;
constexpr std::int64_t ns_per_s = 1'000'000'000;

// Sleeps for ns on CLOCK_MONOTONIC, to an absolute time so that an interrupted sleep resumes without drift.
void sleep_for(std::int64_t ns) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const std::int64_t total = until.tv_nsec + ns;
    until.tv_sec += static_cast<time_t>(total / ns_per_s);
    until.tv_nsec = static_cast<long>(total % ns_per_s);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace

std::int64_t PosixClock::now_ns() { return orvix::steady_clock_now_ns(); }

void PosixClock::wait_until_ns(std::int64_t deadline) {
    const std::int64_t remaining = deadline - now_ns() - spin_ns;
    if (remaining > 0) {
        sleep_for(remaining);
    }
    while (now_ns() < deadline) {
        spin_pause();
    }
}

} // namespace mox::platform::sdl
