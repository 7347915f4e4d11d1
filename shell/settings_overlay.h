#pragma once

#include <cstddef>
#include <cstdint>

namespace mox {

// What a presenter draws of the settings panel: the selected row, five NUL-terminated row texts and whether the
// internal resolution needs a restart.
struct SettingsOverlayRows {
    std::int32_t selected_row = 0;
    char row_text[5][48] = {};
    std::uint8_t restart_needed = 0;
};

// The F10 panel is shown.
bool settings_overlay_is_open();

// Which window messages the panel takes: bit 0 consumed, bit 8 consumed and toggle the panel.
std::uint32_t settings_overlay_filters_message(std::uint32_t message, std::uint32_t wparam, bool repeat);

// Code 0 toggles, 1 previous row, 2 next row, 3 decrease, 4 increase, 5 close. False when the panel is closed and the
// code is not 0.
bool settings_overlay_handle_key(std::int32_t code);

void settings_overlay_format_rows(SettingsOverlayRows& out);

// One picture shown (the fps meter).
void fps_meter_tick();

// "FPS %.0f" with the measured rate, or "FPS --" before the first measurement; cut to size.
void format_fps_label(char* buffer, std::size_t size);

} // namespace mox
