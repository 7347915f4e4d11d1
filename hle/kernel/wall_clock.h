#pragma once

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// Stores the wall-clock limit in seconds (0 or less: none) and the steady-clock time of the call as its start.
void set_realtime_base(double seconds);

// Stops the run with "Wall-clock limit reached at <pc>" once the limit has passed. The clock is read only when the
// count of checks shared by every caller reaches a multiple of mask + 1.
void check_wall_clock_limit(orvix::Runtime& rt, std::uint64_t mask);

// Calls of check_wall_clock_limit that reached its counting step.
extern std::uint64_t wall_clock_check_count;

} // namespace mox
