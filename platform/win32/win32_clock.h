#pragma once

#include "platform/clock.h"

namespace mox::platform::win32 {

// The steady clock (the performance counter); waits arm a high-resolution waitable timer, one per thread, to half a
// millisecond before the deadline and spin for the rest, or sleep in whole milliseconds where no such timer exists.
class Win32Clock final : public Clock {
public:
    std::int64_t now_ns() override;
    void wait_until_ns(std::int64_t deadline) override;
};

} // namespace mox::platform::win32
