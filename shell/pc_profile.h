#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// The chain hook installed when MOX_PC_PROFILE is set: counts calls per target and per (target, caller).
void pc_profile_hook(orvix::Runtime& rt, orvix::AllegrexContext& ctx, std::uint32_t target_pc, std::uint32_t depth);

// Either count table holds an entry (the P key may reset them).
bool pc_profile_has_counts();

// Empties both count tables.
void reset_pc_profile();

} // namespace mox
