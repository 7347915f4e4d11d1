// The GE's primitive path does not count for the realtime-speed report yet: these counters stay 0.
#include "ge/realtime_speed_counters.h"

namespace mox {

RealtimeSpeedCounters take_realtime_speed_counters() { return RealtimeSpeedCounters{}; }

} // namespace mox
