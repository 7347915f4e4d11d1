#pragma once

// The host hooks that translated game code calls at the game's hook sites: declared here for the units, defined by
// the host shell (the widescreen and view-distance accessors with the settings, the rest with the mouse-look hooks
// and the game's patches). Each takes plain values and returns one; none of them touches the AllegrexContext.

#include <cstdint>

namespace orvix {
class Runtime;
struct HotState;
} // namespace orvix

namespace mox {

// --- Widescreen HUD and view distance ---

// x x the widescreen HUD factor, or x itself when that factor is exactly 1.0.
float apply_widescreen_hud_factor(float x);
// x x the widescreen HUD factor.
float scale_by_widescreen_hud_factor(float x);
// Around the routine that writes the HUD's display-list commands: each keeps the game's list write position
// (without the cache bits) as the start or the end of the range drawn without widescreen placement.
void latch_hud_range_start();
void latch_hud_range_end();
// Rendering.ViewDistance in 1..4.
float view_distance();

// --- Mouse look ---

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

// --- Auto-aim ---

std::uint8_t auto_aim_enabled();
// Auto-aim is off and id is 17..27 or 31..33.
bool auto_aim_disabled_for(std::uint32_t id);
void set_aim_flags(std::uint8_t flag);
std::uint8_t flag_without_auto_aim();

// --- Control scheme and camera stick ---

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
// Whether the current record's control flag is set, read through the caller's memory view (false for a null record
// pointer).
bool probe_indexed_record_flag(orvix::HotState& hot);

// --- Option value and frame rate ---

// A value of 0..4 is written to the option word and its flag byte is set; larger values change nothing.
void set_guest_option_value(orvix::Runtime& rt, std::uint32_t value);
// Timing.FrameRate is 31 or more (read at every call).
bool high_frame_rate_enabled();

} // namespace mox
