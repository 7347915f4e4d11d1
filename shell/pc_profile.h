#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// The chain hook installed when MOX_PC_PROFILE is set: counts calls per target and per (target, caller).
void pc_profile_hook(orvix::Runtime& rt, orvix::AllegrexContext& ctx, std::uint32_t target_pc, std::uint32_t depth);

} // namespace mox
