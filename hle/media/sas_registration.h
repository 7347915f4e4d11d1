#pragma once

#include "hle/kernel/profile_handlers.h"

#include <span>

namespace orvix {
class Runtime;
}

namespace mox {

// Registers the 21 sceSasCore handlers.
void register_sas_hle(orvix::Runtime& rt);

// The pairs register_sas_hle registers.
std::span<const ProfileHandler> sas_profile_handlers();

} // namespace mox
