#pragma once

#include <cstdint>

namespace mox::platform {

// The host's steady clock and its precise wait.
class Clock {
public:
    virtual ~Clock() = default;

    // Nanoseconds of the steady clock.
    virtual std::int64_t now_ns() = 0;
    // Blocks the calling thread until now_ns() reaches deadline: sleeps to half a millisecond before it, then spins.
    virtual void wait_until_ns(std::int64_t deadline) = 0;
};

} // namespace mox::platform
