// The PC profile is not built yet: the hook counts nothing and the tables stay empty.
#include "shell/pc_profile.h"

namespace mox {

void pc_profile_hook(orvix::Runtime&, orvix::AllegrexContext&, std::uint32_t, std::uint32_t) {}

bool pc_profile_has_counts() { return false; }

void reset_pc_profile() {}

} // namespace mox
