#pragma once

namespace orvix {

// Whether the translated program is the game that the translator's hook-site table describes: its registration table
// records it when every site of the table applied. The game's patches write the game's own data only then; for any
// other program (the demo, the test programs, another executable) the flag stays false.
void set_game_sites_found(bool found);
bool game_sites_found();

} // namespace orvix
