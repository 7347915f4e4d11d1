#pragma once

// The stopwatch of the draw path's phases: it adds the time between start and stop to a phase counter (while
// ORVIX_GE_PHASE_DIAG is on) and to a realtime-speed accumulator (while ORVIX_REALTIME_SPEED_DIAG is on), and reads
// no clock when neither is on.

#include <atomic>
#include <cstdint>

namespace mox {

struct GePhaseTimer {
    std::uint64_t* phase = nullptr;                // a GePhaseCounters member, or null
    std::atomic<std::uint64_t>* realtime = nullptr; // a RealtimeSpeedAccumulators member, or null
    std::int64_t start_ns = 0;
};

void start_phase_timer(GePhaseTimer& timer, std::uint64_t* phase, std::atomic<std::uint64_t>* realtime);
void stop_phase_timer(GePhaseTimer& timer);

} // namespace mox
