#include "ge/ge_phase_counters.h"

namespace mox {

GePhaseCounters ge_phase_counters;

GePhaseCounters ge_phase_counters_snapshot() { return ge_phase_counters; }

} // namespace mox
