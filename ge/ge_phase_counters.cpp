/*
 * Holds the process-wide GE timers and counts as plain integers without a lock, so adding to them
 * and taking the snapshot must not overlap between threads.
 */
#include "ge/ge_phase_counters.h"

#include "base/env_switch.h"
#include "base/steady_clock.h"

namespace mox {

GePhaseCounters ge_phase_counters;

bool ge_phase_diag_setting() { return orvix::env_present("ORVIX_GE_PHASE_DIAG"); }

bool ge_phase_diag_enabled() {
    static const bool on = ge_phase_diag_setting();
    return on;
}

void add_pixel_loop_time(std::int64_t start) {
    ge_phase_counters.pixel_loop_ns += static_cast<std::uint64_t>(orvix::steady_clock_now_ns() - start);
}

GePhaseCounters ge_phase_counters_snapshot() { return ge_phase_counters; }

} // namespace mox
