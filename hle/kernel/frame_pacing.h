#pragma once

#include <atomic>
#include <cstdint>

namespace mox {

// The host side of the vertical blank: frames paced to 59.94 Hz of host time on a fixed grid of deadlines.

inline constexpr std::int64_t frame_period_ns = 16'683'000;
inline constexpr std::uint64_t max_skipped_vblanks = 6;
// Without skipping, a host this far behind re-anchors the grid instead of running frames back to back.
inline constexpr std::int64_t unskipped_catch_up_ns = 8 * frame_period_ns;

// One frame's pacing. deadline is the next frame's host deadline (0: not anchored yet) and moves on; the host waits
// until wait_until when that is not 0, and the guest skips skipped_vblanks vertical blanks to keep up.
struct PacingStep {
    std::int64_t wait_until = 0;
    std::uint64_t skipped_vblanks = 0;
};
PacingStep pace_frame(std::int64_t& deadline, std::int64_t now, bool skipping);

// Blocks the calling host thread until the steady clock reaches deadline (ns): the host's precise wait.
void wait_until_ns(std::int64_t deadline);

// The next frame's host deadline; anchored by the first vertical-blank wait of the process, never reset.
extern std::int64_t next_frame_deadline_ns;

// Nanoseconds spent pacing since the realtime-speed report last took them.
extern std::atomic<std::uint64_t> throttle_time_ns;

} // namespace mox
