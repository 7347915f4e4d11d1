#pragma once

#include <cstdint>

namespace mox {

// Pacing of enqueued lists under MOX_FPS_CAP, on the guest thread: each list at another address than the last one
// waits for the next deadline of a fixed cadence of 1/cap seconds. Never reset.
struct GeListPacing {
    std::uint32_t last_list = 0;
    std::int64_t deadline_ns = 0; // steady clock; 0 is no deadline yet
};
extern GeListPacing ge_list_pacing;

// The cadence of a cap in nanoseconds: 1e9 / cap truncated (60 gives 16,666,666).
std::int64_t fps_cap_period_ns(std::uint64_t cap);

// Paces the list at list_address under cap (0: no pacing), through the platform's clock and wait_until_ns. A caller
// more than four periods late is not held back and the cadence starts again from now.
void pace_ge_list(std::uint32_t list_address, std::uint64_t cap);

} // namespace mox
