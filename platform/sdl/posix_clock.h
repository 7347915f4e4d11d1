#pragma once

#include "platform/clock.h"

namespace mox::platform::sdl {

// The steady clock; waits sleep with clock_nanosleep on CLOCK_MONOTONIC to half a millisecond before the deadline
// and spin for the rest.
class PosixClock final : public Clock {
public:
    std::int64_t now_ns() override;
    void wait_until_ns(std::int64_t deadline) override;
};

} // namespace mox::platform::sdl
