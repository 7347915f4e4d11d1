// The game patches are not built yet: the runtime is kept, no table is written and the guest cursor flag is clear.
#include "shell/game_patches.h"

namespace mox {

namespace {
orvix::Runtime* kept_runtime = nullptr;
}

void keep_guest_context(orvix::Runtime& rt) { kept_runtime = &rt; }

void install_game_tables(orvix::Runtime&) {}

bool guest_flag_set() { return false; }

} // namespace mox
