#pragma once

#include <cstddef>
#include <cstdint>

namespace mox {

// The F10 settings panel ("HOST SETTINGS") and the fps meter. The panel's state is written by the window procedure on
// the main thread and read without a lock by the presenters, which may run on the GE worker.

inline constexpr std::int32_t settings_overlay_row_count = 5; // view distance, fullscreen, resolution, fps, frame rate
inline constexpr std::size_t settings_overlay_row_size = 48;

// What a presenter draws of the settings panel: the selected row, five NUL-terminated row texts and whether the
// internal resolution needs a restart.
struct SettingsOverlayRows {
    std::int32_t selected_row = 0;
    char row_text[settings_overlay_row_count][settings_overlay_row_size] = {};
    std::uint8_t restart_needed = 0;
};

// What the Direct3D 12 presenter asks for once per present.
struct SettingsOverlaySnapshot {
    std::uint8_t swapchain_ready = 0;     // the flag the presenter passed in
    std::uint8_t swapchain_not_ready = 0; // the same flag XOR 1
    std::uint8_t overlay_open = 0;
    std::uint8_t show_fps = 0; // Display.ShowFPS
    SettingsOverlayRows rows;  // filled only while the panel is open, else all zero
};

// Results of settings_overlay_filters_message.
inline constexpr std::uint32_t overlay_message_consumed = 0x001;
inline constexpr std::uint32_t overlay_message_toggle = 0x100; // with consumed: toggle the panel

// Codes of settings_overlay_handle_key.
inline constexpr std::int32_t overlay_key_toggle = 0;
inline constexpr std::int32_t overlay_key_previous_row = 1;
inline constexpr std::int32_t overlay_key_next_row = 2;
inline constexpr std::int32_t overlay_key_decrease = 3;
inline constexpr std::int32_t overlay_key_increase = 4;
inline constexpr std::int32_t overlay_key_close = 5;

// The F10 panel is shown.
bool settings_overlay_is_open();

// Which window messages the panel takes: the system-menu key, and F10 down (toggle unless repeat) and up.
std::uint32_t settings_overlay_filters_message(std::uint32_t message, std::uint32_t wparam, bool repeat);

// Code 0 toggles, 1 previous row, 2 next row, 3 decrease, 4 increase, 5 close (the rows wrap). False when the panel
// is closed and the code is not 0.
bool settings_overlay_handle_key(std::int32_t code);

// Steps the selected row's setting down (-1) or up (+1), wrapping, stores it through the configuration's setters and
// writes the settings file.
void settings_overlay_adjust(std::int32_t step);

void settings_overlay_format_rows(SettingsOverlayRows& out);

void settings_overlay_snapshot(SettingsOverlaySnapshot& out, std::uint8_t swapchain_ready);

// One picture shown (the fps meter): the rate is measured over windows of at least half a second.
void fps_meter_tick();

// "FPS %.0f" with the measured rate (at most 999), or "FPS --" before the first measurement; cut to size.
void format_fps_label(char* buffer, std::size_t size);

// The panel closed, on its first row, with no resolution baseline: the state of a process that has not used it yet
// (tests start from it).
void reset_settings_overlay_state();

// The fps meter without a measurement (tests start from it).
void reset_fps_meter();

} // namespace mox
