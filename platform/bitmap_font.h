#pragma once

#include <array>
#include <cstdint>

namespace mox::platform {

// The overlays' 5 x 7 bitmap font: 39 glyphs, the blank (space), the digits, the capitals, '.' and '*'. A glyph is
// seven rows, top first; bit 4 of a row is its leftmost column, bit 0 its rightmost. Characters advance 6 columns.
inline constexpr int font_glyph_columns = 5;
inline constexpr int font_glyph_rows = 7;
inline constexpr int font_advance = 6;
inline constexpr int font_glyph_count = 39;

using GlyphRows = std::array<std::uint8_t, font_glyph_rows>;

// The glyph of a character: ' ' 0, '0'-'9' 1-10, 'A'-'Z' and 'a'-'z' alike 11-36, '.' 37, '*' 38; -1 for every
// other character and for bytes of 128 and above.
int font_glyph_index(char c);

// The rows of a glyph index 0..38.
const GlyphRows& font_glyph_rows_of(int index);

// The rows a character draws: its glyph, or the blank one when it has none.
const GlyphRows& font_glyph_for(char c);

} // namespace mox::platform
