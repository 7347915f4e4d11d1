// The GE's list path and primitive path do not count for the realtime-speed report yet: its counters stay 0.
#include "ge/realtime_speed_counters.h"

namespace mox {

std::atomic<std::uint64_t> ge_list_time_ns{0};

RealtimeSpeedCounters take_realtime_speed_counters() { return RealtimeSpeedCounters{}; }

} // namespace mox
