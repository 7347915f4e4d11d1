#pragma once

#include <chrono>
#include <cstdint>

namespace orvix {

// The host's steady clock in nanoseconds.
inline std::int64_t steady_clock_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace orvix
