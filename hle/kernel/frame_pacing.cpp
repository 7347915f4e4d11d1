/*
 * Keeps host frames on a grid of deadlines: pace_frame computes the wait or skip from the given
 * times without blocking, and wait_until_ns does the blocking.
 */
#include "hle/kernel/frame_pacing.h"

#include "platform/services.h"

#include <algorithm>

namespace mox {

std::int64_t next_frame_deadline_ns = 0;
std::atomic<std::uint64_t> throttle_time_ns{0};

PacingStep pace_frame(std::int64_t& deadline, std::int64_t now, bool skipping) {
    PacingStep step;
    if (deadline == 0) {
        deadline = now + frame_period_ns;
        return step;
    }
    if (now < deadline) {
        step.wait_until = deadline; // an early frame waits out its period; the grid stays fixed
        deadline += frame_period_ns;
        return step;
    }
    const std::int64_t behind = (now - deadline) / frame_period_ns; // whole periods late
    if (skipping) {
        const auto b = static_cast<std::uint64_t>(behind);
        const std::uint64_t k = std::min(b, max_skipped_vblanks);
        // At 2.5 periods late, 2 vblanks are skipped and the deadline moves 3 periods, half a
        // period ahead of now. At 7 periods late, 6 are skipped and the grid restarts from now.
        deadline = b <= max_skipped_vblanks ? deadline + static_cast<std::int64_t>(k + 1) * frame_period_ns
                                            : now + frame_period_ns;
        step.skipped_vblanks = k;
    } else {
        // Moving by one period leaves a late deadline in the past, so the following frames run
        // without waiting until the host catches up.
        deadline = now <= deadline + unskipped_catch_up_ns ? deadline + frame_period_ns : now + frame_period_ns;
    }
    return step;
}

void wait_until_ns(std::int64_t deadline) { platform::clock().wait_until_ns(deadline); }

} // namespace mox
