/*
 * Wraps the executor's run of one list with the frame split before it and the bookkeeping after
 * it, which the next call uses to decide on a split.
 */
#include "ge/ge_list_job.h"

#include "base/steady_clock.h"
#include "ge/ge_executor.h"
#include "ge/ge_switches.h"
#include "ge/present_renderer.h"
#include "ge/realtime_speed_counters.h"

namespace mox {

std::atomic<bool> list_ran_this_frame{false};
std::uint32_t last_list_address = 0;
std::atomic<std::uint64_t> ge_list_time_ns{0};

void run_ge_list_job(orvix::Runtime& rt, std::uint32_t list_address, std::uint64_t vblank) {
    const std::int64_t begin = orvix::steady_clock_now_ns();
    if (!ge_switches().no_frame_split && list_ran_this_frame.load() && list_address != last_list_address) {
        // Must precede the run, so the new list's draws fall after the frame's end. Its time
        // counts towards the list time too.
        present_renderer().end_frame(vblank); // whether a frame was shown does not matter here
    }
    ge_run_list(rt, list_address);
    list_ran_this_frame.store(true);
    last_list_address = list_address;
    ge_list_time_ns.fetch_add(static_cast<std::uint64_t>(orvix::steady_clock_now_ns() - begin));
}

} // namespace mox
