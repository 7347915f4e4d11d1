#pragma once

#include <atomic>
#include <cstdint>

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

// --- Game hooks ---

// Camera input per frame time t: the taken motion / t while mouse look is active (0 for t <= 0), else v.
float mouse_axis_x_rate(float v, float t);
float mouse_axis_y_rate(float v, float t);
// A stick reading: the taken motion / 0.0003 while active, else v through the same multiply and divide.
float mouse_axis_x_raw(float v);
float mouse_axis_y_raw(float v);
// The taken motion while active, else v.
float mouse_axis_x(float v);
float mouse_axis_y(float v);
// The taken motion x k / 80 (x 1 for k <= 0) while active, else v.
float mouse_axis_x_scaled(float v, float k);
float mouse_axis_y_scaled(float v, float k);
// The camera blend weight, lowered by Controls.CameraSmoothing while mouse look is active.
float apply_camera_smoothing(float w);
void mouse_activity_stamp();

std::uint8_t auto_aim_enabled();
// Auto-aim is off and id is 17..27 or 31..33.
bool auto_aim_disabled_for(std::uint32_t id);
void set_aim_flags(std::uint8_t flag);
std::uint8_t flag_without_auto_aim();
// Controls.CameraStick: the mouse steers the camera (the window confines the cursor while it plays).
std::uint8_t mouse_camera_enabled();
std::int32_t host_stick_x();
std::int32_t host_stick_y();
// Offsets of the game's input fields: 14 and 10 with the modern control scheme, else 42 and 38.
std::uint32_t control_scheme_bit_a();
std::uint32_t control_scheme_bit_b();
std::uint8_t host_button_flag_a();
std::uint8_t host_button_flag_b();
void stamp_guest_activity();
// Timing.FrameRate is 31 or more (read at every call).
bool high_frame_rate_enabled();

// The state of a process that has not run the game yet: every stamp, value and cached setting cleared (tests start
// from it).
void reset_mouse_look_state();

} // namespace mox
