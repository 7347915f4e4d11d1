/*
 * start_phase_timer picks the active counters once, and stop_phase_timer goes by that choice
 * alone, so a switch flipped in between cannot make it use a start time that was not taken.
 */
#include "ge/phase_timer.h"

#include "base/steady_clock.h"
#include "ge/ge_phase_counters.h"
#include "ge/realtime_speed_counters.h"

namespace mox {

void start_phase_timer(GePhaseTimer& timer, std::uint64_t* phase, std::atomic<std::uint64_t>* realtime) {
    timer.phase = ge_phase_diag_enabled() ? phase : nullptr;
    timer.realtime = realtime_speed_diag_enabled() ? realtime : nullptr;
    timer.start_ns = timer.phase || timer.realtime ? orvix::steady_clock_now_ns() : 0;
}

void stop_phase_timer(GePhaseTimer& timer) {
    if (!timer.phase && !timer.realtime) {
        return;
    }
    const auto elapsed = static_cast<std::uint64_t>(orvix::steady_clock_now_ns() - timer.start_ns);
    if (timer.phase) {
        *timer.phase += elapsed;
    }
    if (timer.realtime) {
        // Relaxed order suffices for a sum: the addition is atomic and orders no other memory.
        timer.realtime->fetch_add(elapsed, std::memory_order_relaxed);
    }
}

} // namespace mox
