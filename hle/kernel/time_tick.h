#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// The time-slice tick: advances guest time by tick_increment_us, wakes due threads, checks the wall-clock limit and
// lets a strictly better ready thread preempt the running one.
void time_tick_hook(orvix::Runtime& rt, orvix::AllegrexContext& live);

// Ticks counted while MOX_MAIN_DIAG is set.
extern std::uint64_t main_diag_ticks;

// Guest address of the argument block of the thread "MPEGreadThread" (0 until it is started).
extern std::uint32_t mpeg_read_thread_arg;

} // namespace mox
