#pragma once

#include <cstdint>

namespace orvix {

class Runtime;
struct RunSwitches;

// The two loops `run` takes instead of the fast loop.

// Runs profile_start dispatches, then counts the dispatched pcs for profile_count dispatches (0: up to the cap),
// prints the "[profile-window]" report and stops with "Dispatch profile window complete at <pc>".
void run_profile_window(Runtime& rt, std::uint64_t max_dispatches, const RunSwitches& switches);

// Dispatches like the fast loop while keeping the ring of the last 64 dispatches, the traces and the game probes;
// at the cap it prints the ring and the profile as asked and stops with the dispatch-limit reason.
void run_diagnostic_loop(Runtime& rt, std::uint64_t max_dispatches, const RunSwitches& switches);

} // namespace orvix
