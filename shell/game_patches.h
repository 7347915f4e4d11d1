#pragma once

#include <array>
#include <cstdint>

namespace orvix {
class Runtime;
struct HotState;
} // namespace orvix

namespace mox {

// Patches and probes of the one game's own data at fixed guest addresses (0x08B58DE0 to 0x08B8EE51): two menu
// layouts written at start, an option value passed on, the game's cursor flag, the record flag that decides the
// control-layout hooks, and the display-list range whose primitives the widescreen HUD placement leaves alone.

// Keeps the runtime for the game probes and hooks (install_profile, before any guest code runs).
void keep_guest_context(orvix::Runtime& rt);

// The up, down, left and right links of the nine items of a menu table, item by item (1-based items, -1 no move).
using MenuLinks = std::array<std::int32_t, 36>;

// Writes both menu tables (install_profile, after the kernel tables are rebuilt).
void install_game_tables(orvix::Runtime& rt);
// One menu table at base: the links at base + 0x20 + 24 k, then 9 at base + 0xD8 and 0x08B31C38 at base + 0xDC.
void write_menu_table(orvix::Runtime& rt, std::uint32_t base, const MenuLinks& links);

// Game hook: a value of 0..4 is written to the option word and its flag byte is set; larger values change nothing.
void set_guest_option_value(orvix::Runtime& rt, std::uint32_t value);

// The game shows its own cursor: the window leaves the host cursor visible and input sampling frees the mouse.
// False until a runtime is kept.
bool guest_flag_set();

// Game hooks around the routine that writes the HUD's display-list commands: each keeps the game's list write
// position (without the cache bits) as the start or the end of the range.
void latch_hud_range_start();
void latch_hud_range_end();
// Makes the latched range the active one and clears the latches (sceGeListEnQueue, with the GE worker idle).
void commit_hud_range();
// The guest address of the PRIM command being drawn (the GE list executor, on the thread that runs lists).
void set_current_list_address(std::uint32_t address);
// The PRIM command being drawn lies in the active range.
bool current_list_in_hud_range();

// Game hook beside the translated code: whether the current record's control flag is set, read through the caller's
// memory view (false for a null record pointer).
bool probe_indexed_record_flag(orvix::HotState& hot);

// The state of a process that has not run the game yet: no runtime kept, no range (tests start from it).
void reset_game_patch_state();

} // namespace mox
