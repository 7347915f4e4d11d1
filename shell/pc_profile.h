#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>
#include <unordered_map>

namespace orvix {
class Runtime;
}

namespace mox {

// Calls through the runtime's chained-call path while MOX_PC_PROFILE is set: per called guest address, and per
// (called address, return address) pair, keyed called pc * 2^32 + ra. Main thread only; they grow for the whole run
// and only the P-key reset empties them.
extern std::unordered_map<std::uint32_t, std::uint64_t> pc_target_counts;
extern std::unordered_map<std::uint64_t, std::uint64_t> pc_caller_counts;

// The chain hook installed when MOX_PC_PROFILE is set: counts the call and, for a target MOX_PC_TRACE names (read
// at the first call), writes a "[mox-trace]" line with a few registers and the words MOX_MEM_WATCH names.
void pc_profile_hook(orvix::Runtime& rt, orvix::AllegrexContext& ctx, std::uint32_t target_pc, std::uint32_t depth);

// Where the trace line reads the running thread's uid and the guest time in microseconds: the kernel's own, named by
// the kernel when the process loads. Neither pointer may be null.
struct PcTraceSources {
    const std::uint32_t* uid;
    const std::uint64_t* time_us;
};
void set_pc_trace_sources(PcTraceSources sources);

// Either count table holds an entry (the P key may reset them).
bool pc_profile_has_counts();

// Empties both count tables.
void reset_pc_profile();

} // namespace mox
