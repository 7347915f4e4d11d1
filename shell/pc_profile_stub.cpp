// The PC profile is not built yet: the hook counts nothing.
#include "shell/pc_profile.h"

namespace mox {

void pc_profile_hook(orvix::Runtime&, orvix::AllegrexContext&, std::uint32_t, std::uint32_t) {}

} // namespace mox
