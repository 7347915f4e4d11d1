#include "translation/game_sites.h"

namespace orvix {

namespace {

// Written by the registration table at start-up, read by install_profile; both on the main thread.
bool found = false;

} // namespace

void set_game_sites_found(bool value) { found = value; }

bool game_sites_found() { return found; }

} // namespace orvix
