/*
 * Runs the guest for a bounded number of dispatches, counts the program counters seen in a window
 * of them, then prints the profile and stops the run. The first loop only warms up and the second
 * samples; one counter spans both, so the window limits are absolute dispatch numbers. Either loop
 * ends early once the runtime has stopped.
 */
#include "base/diag_line.h"
#include "base/format_hex.h"
#include "runtime/diagnostic_modes.h"
#include "runtime/dispatch_profile.h"
#include "runtime/run_loop.h"
#include "runtime/run_switches.h"
#include "runtime/runtime.h"

#include <algorithm>

namespace orvix {

namespace {

constexpr std::size_t window_entries = 30;

} // namespace

void run_profile_window(Runtime& rt, std::uint64_t max_dispatches, const RunSwitches& switches) {
    const std::uint64_t start = switches.profile_start;
    const std::uint64_t count = switches.profile_count;
    std::uint64_t end = max_dispatches;
    // A count of 0, or a start + count that would overflow, leaves the window open up to
    // max_dispatches. With start 100, count 50 and max_dispatches 120, end is 120 and at most 20
    // dispatches are sampled.
    if (count != 0 && start <= UINT64_MAX - count) {
        end = std::min(start + count, max_dispatches);
    }
    DispatchProfile profile;
    profile.reserve(dispatch_profile_reserve);
    const bool& strict = switches.strict_pc_progress;

    std::uint64_t n = 0;
    for (const std::uint64_t warm_up = std::min(start, max_dispatches); n < warm_up && !rt.stopped(); ++n) {
        dispatch_one(rt, strict);
    }
    for (; n < end && !rt.stopped(); ++n) {
        // Counted before the dispatch, which may move pc.
        profile[rt.live_context.pc] += 1;
        dispatch_one(rt, strict);
    }

    const std::uint32_t pc = rt.live_context.pc;
    // A stop during warm-up leaves n below start; the test on "sampled" keeps the unsigned
    // subtraction from wrapping.
    DiagLine("[profile-window]")
        .dec("start", start)
        .dec("executed", n)
        .dec("sampled", n >= start ? n - start : 0)
        .hex("pc", pc)
        .dec("unique", profile.size())
        .write();
    print_dispatch_profile(rt, profile, "[profile-window]", window_entries);
    // An earlier stop keeps its own reason.
    if (!rt.stopped()) {
        rt.stop("Dispatch profile window complete at " + format_hex32(pc));
    }
}

} // namespace orvix
