#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace orvix {
class Runtime;
}

namespace mox {

// The report's state for the process: the anchor of the current interval, the interval, and the HLE call counts
// of the last report.
struct RealtimeSpeedState {
    bool anchored = false;
    std::int64_t anchor_host_ns = 0;
    std::uint64_t anchor_time_us = 0;
    std::uint64_t anchor_vblank = 0;
    std::uint64_t interval = 0; // vertical blanks; 0 until the first report reads it
    std::unordered_map<std::string, std::uint64_t> hle_previous_counts;
};

RealtimeSpeedState& realtime_speed_state();

// ORVIX_REALTIME_SPEED_INTERVAL as a decimal number (leading blanks skipped, reading stops at the first character
// that is not a digit); unset or 0 gives 120.
std::uint64_t realtime_speed_interval();

// The realtime-speed report step of a vertical-blank wait (ORVIX_REALTIME_SPEED_DIAG): the first call anchors; once
// the interval has passed since the anchor, a block of lines on standard error says how fast the emulation runs
// against the host clock, where the host time went (GE, present, pacing, vertex and texture work), the busiest guest
// threads and the most called HLE functions, and the interval starts again.
void realtime_speed_report(orvix::Runtime& rt);

} // namespace mox
