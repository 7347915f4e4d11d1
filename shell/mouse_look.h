#pragma once

#include <atomic>
#include <cstdint>

#include "translation/host_hooks.h"

namespace mox {

// The mouse-look and control hooks that the translated game calls at fixed places of its camera, aiming and control
// code, and the host side that feeds them. Times are steady-clock milliseconds; a stamp of 0 means never. Each hook's
// setting is read from the configuration at its first use and kept for the run.

// Raw mouse motion taken for mouse look and not yet taken by an axis hook.
extern std::atomic<std::int32_t> mouse_look_accum_x;
extern std::atomic<std::int32_t> mouse_look_accum_y;

// --- Fed by input sampling (main thread, under the input mutex) ---

// Motion of the captured mouse; motion that no hook took for more than 200 ms is dropped first.
void mouse_accumulate(std::int32_t dx, std::int32_t dy);
// The sample's camera stick, each clamped to -127..127.
void set_host_stick(std::int32_t x, std::int32_t y);
// The sample's MoveForward and MoveBack held flags.
void set_host_button_flags(std::uint8_t a, std::uint8_t b);

// --- Activity tests (window and input sampling) ---

// A look hook ran, or the game stamped its activity, within the last 250 ms.
bool recent_input_activity();
// The game stamped its activity within the last 250 ms.
bool recent_guest_activity();
// mouse_axis_x_scaled ran within the last 250 ms.
bool recent_stick_activity();
// The mouse camera is on (Controls.CameraStick) and the mouse moved within the last 500 ms.
bool mouse_look_active();
// Takes an accumulator's motion: sign x counts x Controls.MouseSensitivity x 0.0001.
float take_mouse_axis(std::atomic<std::int32_t>& accumulator, float sign);

// The game hooks themselves are declared with the other hooks of translated code (translation/host_hooks.h).

// The state of a process that has not run the game yet: every stamp, value and cached setting cleared (tests start
// from it).
void reset_mouse_look_state();

} // namespace mox
