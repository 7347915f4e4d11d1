/*
 * Ends a run once it has used its allowance of host time. The limit and its start are set
 * together, and a counter shared by the callers keeps clock reads rare.
 */
#include "hle/kernel/wall_clock.h"

#include "base/format_hex.h"
#include "base/steady_clock.h"
#include "runtime/runtime.h"

namespace mox {

std::uint64_t wall_clock_check_count = 0;

namespace {
double wall_clock_limit_s = 0.0;
std::int64_t wall_clock_start_ns = 0;
} // namespace

void set_realtime_base(double seconds) {
    wall_clock_limit_s = seconds;
    wall_clock_start_ns = orvix::steady_clock_now_ns();
}

void check_wall_clock_limit(orvix::Runtime& rt, std::uint64_t mask) {
    // Written as a negated comparison so that a NaN limit also means no limit. Once the run has
    // stopped, checks are no longer counted.
    if (!(wall_clock_limit_s > 0.0) || rt.stopped()) {
        return;
    }
    wall_clock_check_count += 1;
    // The mask must be a power of two less one: 63 lets through checks 64, 128 and so on.
    if ((wall_clock_check_count & mask) != 0) {
        return;
    }
    const double elapsed = static_cast<double>(orvix::steady_clock_now_ns() - wall_clock_start_ns) / 1e9;
    if (wall_clock_limit_s > elapsed) {
        return;
    }
    rt.stop("Wall-clock limit reached at " + orvix::format_hex32(rt.context().pc));
}

} // namespace mox
