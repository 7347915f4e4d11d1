// The settings panel and the fps label drawn in the bitmap font into RGBA8 bitmaps.
#include "shell/overlay_bitmaps.h"

#include "platform/bitmap_font.h"

#include <algorithm>
#include <cstring>

namespace mox {

namespace {

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

constexpr Rgba panel_background{8, 12, 28, 230};
constexpr Rgba label_background{8, 12, 28, 210};
constexpr Rgba selection_bar{40, 70, 120, 255};
constexpr Rgba heading{180, 200, 230, 255};
constexpr Rgba selected_row{255, 255, 255, 255};
constexpr Rgba other_row{170, 190, 220, 255};
constexpr Rgba restart_note{220, 180, 80, 255};
constexpr Rgba fps_text{232, 248, 255, 255};

constexpr std::int32_t panel_text_scale = 2;
constexpr std::int32_t label_text_scale = 3;
constexpr std::size_t fps_label_text_size = 24;

// Replaces all four channels without blending, so text with alpha 255 is opaque even where the
// background is translucent.
void put(std::uint8_t* pixel, Rgba c) {
    pixel[0] = c.red;
    pixel[1] = c.green;
    pixel[2] = c.blue;
    pixel[3] = c.alpha;
}

void fill_all(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, Rgba c) {
    // Widened before the multiplication, so the product isn't formed in 32 bits.
    const std::size_t count = std::size_t{width} * height;
    for (std::size_t i = 0; i < count; ++i) {
        put(pixels + 4 * i, c);
    }
}

// Columns first..last and rows top..bottom, inclusive, clipped to the bitmap.
void fill_rows(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::int64_t first, std::int64_t last,
               std::int64_t top, std::int64_t bottom, Rgba c) {
    // Signed 64-bit bounds allow a rectangle that starts left of or above the bitmap. One wholly
    // outside ends up with first > last or top > bottom, and the loops don't run.
    first = std::max<std::int64_t>(first, 0);
    last = std::min<std::int64_t>(last, std::int64_t{width} - 1);
    top = std::max<std::int64_t>(top, 0);
    bottom = std::min<std::int64_t>(bottom, std::int64_t{height} - 1);
    for (std::int64_t y = top; y <= bottom; ++y) {
        for (std::int64_t x = first; x <= last; ++x) {
            put(pixels + 4 * (y * width + x), c);
        }
    }
}

void text(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
          std::int32_t scale, const char* s, Rgba c) {
    // The colour's alpha is not passed on; draw_bitmap_text() writes 255 for it.
    draw_bitmap_text(pixels, width, height, x, y, scale, s, c.red, c.green, c.blue);
}

} // namespace

// Each set bit of a glyph row becomes a square of scale x scale pixels, and clear bits leave the
// background as it is. The text is one line: each character, whatever it is, takes the next place
// to the right.
void draw_bitmap_text(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                      std::int32_t scale, const char* text, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    if (pixels == nullptr || text == nullptr || scale <= 0) {
        return;
    }
    const Rgba colour{red, green, blue, 255};
    // A 64-bit scale makes the position arithmetic below 64-bit, so long text or a large scale
    // doesn't overflow 32 bits.
    const std::int64_t s = scale;
    for (std::int64_t i = 0; text[i] != '\0'; ++i) {
        const platform::GlyphRows& glyph = platform::font_glyph_for(text[i]);
        for (std::int64_t j = 0; j < platform::font_glyph_rows; ++j) {
            const std::uint8_t bits = glyph[static_cast<std::size_t>(j)];
            if (bits == 0) {
                continue;
            }
            // Glyph rows are cut at the top and bottom edges. For a row wholly outside, top is not
            // below bottom and no pixel is written.
            const std::int64_t top = std::max<std::int64_t>(y + s * j, 0);
            const std::int64_t bottom = std::min<std::int64_t>(y + s * j + s, height);
            for (std::int64_t k = 0; k < platform::font_glyph_columns; ++k) {
                // Bit 4 is the leftmost column, so bits of 0x11 light columns 0 and 4.
                if ((bits & (0x10 >> k)) == 0) {
                    continue;
                }
                // A column is drawn when its first pixel column is inside the bitmap, and cut at the right edge.
                const std::int64_t left = x + (platform::font_advance * i + k) * s;
                if (left < 0 || left >= width) {
                    continue;
                }
                const std::int64_t right = std::min<std::int64_t>(left + s, width);
                for (std::int64_t py = top; py < bottom; ++py) {
                    for (std::int64_t px = left; px < right; ++px) {
                        put(pixels + 4 * (py * width + px), colour);
                    }
                }
            }
        }
    }
}

void draw_settings_panel(const SettingsOverlayRows& rows, std::uint8_t* pixels, std::uint32_t width,
                         std::uint32_t height) {
    if (pixels == nullptr || width == 0 || height == 0) {
        return;
    }
    // Filling first clears what an earlier drawing left, since text writes only its own pixels.
    fill_all(pixels, width, height, panel_background);
    const std::int32_t s = panel_text_scale;
    // The positions are fixed and not fitted to the bitmap's size; in a smaller bitmap the drawing
    // functions leave out what falls outside.
    text(pixels, width, height, 16, 12, s, "HOST SETTINGS", heading);
    text(pixels, width, height, 16, 36, s, "F10 CLOSE", heading);
    for (std::int32_t i = 0; i < settings_overlay_row_count; ++i) {
        const bool selected = i == rows.selected_row;
        // The bar leaves eight columns free on each side. At width 17 it is the single column 8
        // (17 - 9 = 8), and any narrower bitmap has no room for it.
        if (selected && width >= 17) {
            // Rows are 24 pixels apart and the bar is 20 high: for row 2 it covers 106 to 125,
            // with the text starting at 108.
            fill_rows(pixels, width, height, 8, std::int64_t{width} - 9, 58 + 24 * i, 77 + 24 * i, selection_bar);
        }
        // The row's text up to its NUL or the end of its bytes.
        char row[settings_overlay_row_size + 1];
        // A row that uses all its bytes has no NUL, so it is copied into an array one byte longer;
        // drawing it directly would read past its end.
        std::memcpy(row, rows.row_text[i], settings_overlay_row_size);
        row[settings_overlay_row_size] = '\0';
        text(pixels, width, height, 16, 60 + 24 * i, s, row, selected ? selected_row : other_row);
    }
    if (rows.restart_needed != 0) {
        text(pixels, width, height, 16, 180, s, "RESTART TO APPLY", restart_note);
    }
}

void draw_fps_label(std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
    if (pixels == nullptr || width == 0 || height == 0) {
        return;
    }
    // The whole bitmap is repainted on each call, so a shorter label leaves nothing of a longer
    // one behind.
    fill_all(pixels, width, height, label_background);
    char label[fps_label_text_size];
    format_fps_label(label, sizeof label);
    text(pixels, width, height, 8, 12, label_text_scale, label, fps_text);
}

} // namespace mox
