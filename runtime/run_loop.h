#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace orvix {

class Runtime;
struct AllegrexContext;

// The dispatcher: from entry_pc, looks up the function registered for the context's pc, calls it and continues at
// the pc it left, until the run is stopped or max_dispatches top-level dispatches are done. The outcome is in
// stopped() and stop_reason(). An Error escaping a dispatched function leaves as a new Error annotated with the pc,
// the function's name and a register dump. The diagnostic switches read at the start choose the profile-window or
// the diagnostic loop instead of the fast loop.
void run(Runtime& rt, std::uint32_t entry_pc, std::uint64_t max_dispatches);

// One top-level dispatch of the context's pc through the flat table and the map (never the unit table), with the
// fast loop's checks.
void dispatch_one(Runtime& rt, const bool& strict_pc_progress);

struct PcWatchList;

// Appends the PCs of a comma-separated ORVIX_COUNT_PC value to list, at most 8 in all; pieces that are not whole
// numbers (leading blanks allowed) are skipped. The first run of the process reads the switch through it.
void parse_pc_watch_list(std::string_view text, PcWatchList& list);

// Appends "\n  gpr:" and the 32 general registers, eight to a line.
std::ostream& dump_registers(std::ostream& out, const AllegrexContext& ctx);

} // namespace orvix
