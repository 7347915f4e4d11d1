#pragma once

#include <chrono>
#include <cstdint>

namespace orvix {

// The host's wall clock: 100-nanosecond units since 1970-01-01 00:00:00 UTC.
inline std::int64_t system_clock_now_100ns() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace orvix
