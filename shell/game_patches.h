#pragma once

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// Keeps the runtime for the game probes and hooks.
void keep_guest_context(orvix::Runtime& rt);

// Writes the game's fixed guest tables.
void install_game_tables(orvix::Runtime& rt);

// The game shows its own cursor: the window leaves the host cursor visible over the client area.
bool guest_flag_set();

} // namespace mox
