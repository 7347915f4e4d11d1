#pragma once

#include <cstdint>

namespace orvix {

// Nanoseconds of ticks of a counter running at frequency ticks per second: exact for the common 10 MHz and 24 MHz
// counters, and without overflow for any other.
constexpr std::int64_t ticks_to_ns(std::int64_t ticks, std::int64_t frequency) {
    if (frequency == 24'000'000) {
        return ticks * 41 + ticks * 2 / 3;
    }
    if (frequency == 10'000'000) {
        return ticks * 100;
    }
    return ticks / frequency * 1'000'000'000 + ticks % frequency * 1'000'000'000 / frequency;
}

// The host's steady clock in nanoseconds: its performance counter through ticks_to_ns.
std::int64_t steady_clock_now_ns();

} // namespace orvix
