// The draw path's stopwatch: what it adds and where, with the phase timers and the realtime-speed timers each on or
// off. The switches are read once per process, so CTest runs these tests once without them and once with each.
#include "base/steady_clock.h"
#include "ge/ge_phase_counters.h"
#include "ge/phase_timer.h"
#include "ge/realtime_speed_counters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

namespace mox::test {
namespace {

constexpr std::int64_t lap_ns = 2'000'000;

// Starts the timer, lets at least lap_ns pass after its start, stops it; returns the nanoseconds around the two calls.
std::uint64_t timed_lap(GePhaseTimer& timer, std::uint64_t* phase, std::atomic<std::uint64_t>* realtime) {
    const std::int64_t before = orvix::steady_clock_now_ns();
    start_phase_timer(timer, phase, realtime);
    const std::int64_t from = timer.start_ns != 0 ? timer.start_ns : before;
    while (orvix::steady_clock_now_ns() - from < lap_ns) {
    }
    stop_phase_timer(timer);
    return static_cast<std::uint64_t>(orvix::steady_clock_now_ns() - before);
}

TEST(PhaseTimer, TheSwitchesAreThoseOfThisProcess) {
    EXPECT_EQ(ge_phase_diag_enabled(), ge_phase_diag_setting());
    EXPECT_EQ(realtime_speed_diag_enabled(), realtime_speed_diag_setting());
}

// Each counter takes the lap only while its switch is on; the phase counter by a plain add, the realtime one by an
// atomic add, each onto what it held.
TEST(PhaseTimer, AddsTheLapToTheCountersThatAreOn) {
    const bool phase_on = ge_phase_diag_setting();
    const bool realtime_on = realtime_speed_diag_setting();
    constexpr std::uint64_t held = 1'000'000'000'000;
    std::uint64_t phase = held;
    std::atomic<std::uint64_t> realtime{2 * held};
    GePhaseTimer timer;
    const std::uint64_t around = timed_lap(timer, &phase, &realtime);
    if (phase_on) {
        EXPECT_GE(phase - held, static_cast<std::uint64_t>(lap_ns));
        EXPECT_LE(phase - held, around);
    } else {
        EXPECT_EQ(phase, held);
    }
    if (realtime_on) {
        EXPECT_GE(realtime.load() - 2 * held, static_cast<std::uint64_t>(lap_ns));
        EXPECT_LE(realtime.load() - 2 * held, around);
    } else {
        EXPECT_EQ(realtime.load(), 2 * held);
    }
    if (phase_on && realtime_on) {
        EXPECT_EQ(phase - held, realtime.load() - 2 * held); // one lap, one clock read at each end
    }
}

// A timer records only the counters it was given and its switch allows; with none it reads no clock.
TEST(PhaseTimer, RecordsOnlyTheCountersItMayAddTo) {
    const bool phase_on = ge_phase_diag_setting();
    const bool realtime_on = realtime_speed_diag_setting();
    std::uint64_t phase = 0;
    std::atomic<std::uint64_t> realtime{0};
    const struct {
        std::uint64_t* phase;
        std::atomic<std::uint64_t>* realtime;
    } cases[] = {{&phase, &realtime}, {&phase, nullptr}, {nullptr, &realtime}, {nullptr, nullptr}};
    for (const auto& c : cases) {
        GePhaseTimer timer;
        timer.start_ns = -1;
        start_phase_timer(timer, c.phase, c.realtime);
        const bool phase_kept = c.phase != nullptr && phase_on;
        const bool realtime_kept = c.realtime != nullptr && realtime_on;
        EXPECT_EQ(timer.phase, phase_kept ? c.phase : nullptr);
        EXPECT_EQ(timer.realtime, realtime_kept ? c.realtime : nullptr);
        if (phase_kept || realtime_kept) {
            EXPECT_GT(timer.start_ns, 0);
        } else {
            EXPECT_EQ(timer.start_ns, 0); // no clock read
        }
        stop_phase_timer(timer);
    }
}

} // namespace
} // namespace mox::test
