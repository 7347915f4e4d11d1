#pragma once

#include <array>
#include <cstdint>

#include "translation/host_hooks.h"

namespace mox {

// Patches and probes of the one game's own data at fixed guest addresses (0x08B58DE0 to 0x08B8EE51): two menu
// layouts written at start, an option value passed on, the game's cursor flag, the record flag that decides the
// control-layout hooks, and the display-list range whose primitives the widescreen HUD placement leaves alone.

// Keeps the runtime for the game probes and hooks (install_profile, before any guest code runs).
void keep_guest_context(orvix::Runtime& rt);

// The up, down, left and right links of the nine items of a menu table, item by item (1-based items, -1 no move).
using MenuLinks = std::array<std::int32_t, 36>;

// Writes both menu tables (install_profile, after the kernel tables are rebuilt) when the translated program is the
// game (its registration table recorded that every hook site applied); for any other program nothing is written.
void install_game_tables(orvix::Runtime& rt);
// One menu table at base: the links at base + 0x20 + 24 k, then 9 at base + 0xD8 and 0x08B31C38 at base + 0xDC.
void write_menu_table(orvix::Runtime& rt, std::uint32_t base, const MenuLinks& links);

// The game shows its own cursor: the window leaves the host cursor visible and input sampling frees the mouse.
// False until a runtime is kept.
bool guest_flag_set();

// The game hooks set_guest_option_value, latch_hud_range_start, latch_hud_range_end and probe_indexed_record_flag
// are declared with the other hooks of translated code (translation/host_hooks.h).

// Makes the latched range the active one and clears the latches (sceGeListEnQueue, with the GE worker idle).
void commit_hud_range();
// The guest address of the PRIM command being drawn (the GE list executor, on the thread that runs lists).
void set_current_list_address(std::uint32_t address);
// The PRIM command being drawn lies in the active range.
bool current_list_in_hud_range();

// The state of a process that has not run the game yet: no runtime kept, no range (tests start from it).
void reset_game_patch_state();

} // namespace mox
