#pragma once

#include "shell/settings_overlay.h"

#include <cstdint>

namespace mox {

// The overlays drawn in the 5 x 7 bitmap font into RGBA8 bitmaps (red, green, blue, alpha bytes; rows width x 4
// bytes apart, top row first) for the Direct3D 12 presenter, which uses 512 x 256 for the panel and 192 x 48 for the
// fps label. A null bitmap or an empty size draws nothing.

inline constexpr std::uint32_t settings_panel_width = 512;
inline constexpr std::uint32_t settings_panel_height = 256;
inline constexpr std::uint32_t fps_label_width = 192;
inline constexpr std::uint32_t fps_label_height = 48;

// text from (x, y), each font pixel a scale x scale square of (red, green, blue, 255), clipped to the bitmap; a
// character without a glyph is a blank cell. A null text draws nothing.
void draw_bitmap_text(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                      std::int32_t scale, const char* text, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

// The whole bitmap: the panel's background, headings, the five rows with the selection bar, the restart note.
void draw_settings_panel(const SettingsOverlayRows& rows, std::uint8_t* pixels, std::uint32_t width,
                         std::uint32_t height);

// The whole bitmap: background and the fps label.
void draw_fps_label(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height);

} // namespace mox
