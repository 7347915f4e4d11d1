#pragma once

#include <atomic>
#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// Runs one enqueued display list on the thread that runs GE jobs: a second, different list before the next present
// first ends the renderer's frame (unless MOX_GE_NO_FRAME_SPLIT), then the executor runs it. vblank is the
// vertical-blank count at the enqueue. The time it takes is added to ge_list_time_ns (realtime_speed_counters.h).
void run_ge_list_job(orvix::Runtime& rt, std::uint32_t list_address, std::uint64_t vblank);

// A list ran since the renderer's frame last ended; set here, cleared by the present step.
extern std::atomic<bool> list_ran_this_frame;

// The address of the last list run (never reset); the thread that runs GE jobs only.
extern std::uint32_t last_list_address;

} // namespace mox
