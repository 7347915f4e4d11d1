// The bitmap font and the overlays drawn with it into RGBA8 bitmaps: glyphs, scaling and clipping, blank cells, the
// panel's bar, and both bitmaps against golden images reviewed once.
#include "platform/bitmap_font.h"
#include "platform/fake/fake_platform.h"
#include "shell/config.h"
#include "shell/overlay_bitmaps.h"
#include "shell/settings_overlay.h"
#include "tests/support/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mox {
namespace {

namespace fs = std::filesystem;
using platform::GlyphRows;

// An RGBA8 bitmap filled with one byte value.
struct Bitmap {
    Bitmap(std::uint32_t w, std::uint32_t h, std::uint8_t fill = 0) : width(w), height(h), bytes(w * h * 4, fill) {}
    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &bytes[(y * width + x) * 4]; }
    bool is(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const {
        const std::uint8_t* p = at(x, y);
        return p[0] == r && p[1] == g && p[2] == b && p[3] == a;
    }
    // '#' where a pixel is opaque white, '.' elsewhere: one text row per pixel row.
    std::vector<std::string> white_mask() const {
        std::vector<std::string> rows(height, std::string(width, '.'));
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                if (is(x, y, 255, 255, 255, 255)) {
                    rows[y][x] = '#';
                }
            }
        }
        return rows;
    }
    std::uint32_t width, height;
    std::vector<std::uint8_t> bytes;
};

void white_text(Bitmap& b, std::int32_t x, std::int32_t y, std::int32_t scale, const char* text) {
    draw_bitmap_text(b.data(), b.width, b.height, x, y, scale, text, 255, 255, 255);
}

// Columns [first, last) of every row hold no white pixel.
bool blank_columns(const Bitmap& b, std::uint32_t first, std::uint32_t last) {
    for (const std::string& row : b.white_mask()) {
        if (row.substr(first, last - first).find('#') != std::string::npos) {
            return false;
        }
    }
    return true;
}

TEST(BitmapFont, TheListedGlyphs) {
    struct Case {
        char c;
        GlyphRows rows;
    };
    const Case cases[] = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
        {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'S', {0x0E, 0x11, 0x10, 0x0E, 0x01, 0x11, 0x0E}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}},
        {'*', {0x0A, 0x15, 0x15, 0x15, 0x0A, 0x00, 0x00}},
        {' ', {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::font_glyph_for(c.c), c.rows) << c.c;
    }
}

TEST(BitmapFont, CharacterMap) {
    EXPECT_EQ(platform::font_glyph_index(' '), 0);
    EXPECT_EQ(platform::font_glyph_index('0'), 1);
    EXPECT_EQ(platform::font_glyph_index('9'), 10);
    EXPECT_EQ(platform::font_glyph_index('A'), 11);
    EXPECT_EQ(platform::font_glyph_index('z'), 36);
    EXPECT_EQ(platform::font_glyph_index('.'), 37);
    EXPECT_EQ(platform::font_glyph_index('*'), 38);
    for (const char c : {'~', '-', '\x01', '\x7F', '\x80', '\xFF'}) {
        EXPECT_EQ(platform::font_glyph_index(c), -1) << int(static_cast<unsigned char>(c));
        EXPECT_EQ(platform::font_glyph_for(c), platform::font_glyph_for(' '));
    }
    for (char c = 'a'; c <= 'z'; ++c) {
        EXPECT_EQ(platform::font_glyph_for(c), platform::font_glyph_for(static_cast<char>(c - 'a' + 'A'))) << c;
    }
    // Every glyph but the blank draws something, within five columns, and no two glyphs are the same.
    for (int i = 1; i < platform::font_glyph_count; ++i) {
        const GlyphRows& rows = platform::font_glyph_rows_of(i);
        bool any = false;
        for (const std::uint8_t row : rows) {
            EXPECT_EQ(row & 0xE0, 0) << i;
            any = any || row != 0;
        }
        EXPECT_TRUE(any) << i;
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(rows, platform::font_glyph_rows_of(j)) << i << " and " << j;
        }
    }
}

TEST(BitmapText, ScaledGlyphsAdvanceSixColumnsAndClip) {
    Bitmap b(14, 8);
    white_text(b, 1, 0, 1, "1F");
    const std::vector<std::string> want = {
        "...#...#####..", //
        "..##...#......", //
        "...#...#......", //
        "...#...####...", //
        "...#...#......", //
        "...#...#......", //
        "..###..#......", //
        "..............",
    };
    EXPECT_EQ(b.white_mask(), want);
    EXPECT_TRUE(b.is(0, 0, 0, 0, 0, 0)); // untouched pixels keep their bytes

    Bitmap scaled(12, 16);
    white_text(scaled, 0, 1, 2, ".");
    EXPECT_EQ(scaled.white_mask()[13], "....##......");
    EXPECT_EQ(scaled.white_mask()[14], "....##......");
    EXPECT_EQ(scaled.white_mask()[12], "............");

    // The left edge: a column whose first pixel column lies outside is skipped whole, even at scale 2, where its
    // second pixel column would be inside. The right and bottom edges cut.
    Bitmap left(6, 4);
    white_text(left, -3, -12, 2, "A"); // only glyph row 6 (0x11) is inside: columns -3..-2 and 5..6
    EXPECT_EQ(left.white_mask(), (std::vector<std::string>{".....#", ".....#", "......", "......"}));

    Bitmap nothing(4, 4);
    white_text(nothing, 0, 0, 1, nullptr);
    white_text(nothing, 0, 0, 0, "A");
    draw_bitmap_text(nullptr, 4, 4, 0, 0, 1, "A", 255, 255, 255);
    EXPECT_EQ(nothing.white_mask(), std::vector<std::string>(4, "...."));
}

TEST(BitmapText, CharactersWithoutAGlyphAreBlankCells) {
    Bitmap fps(6 * 6, 7);
    white_text(fps, 0, 0, 1, "FPS --");
    EXPECT_FALSE(blank_columns(fps, 0, 18));
    EXPECT_TRUE(blank_columns(fps, 18, 36)); // the blank and both dashes

    Bitmap label(6 * 13, 7);
    white_text(label, 0, 0, 1, "960x544 ~540p");
    EXPECT_FALSE(blank_columns(label, 18, 24)); // 'x' has its glyph
    EXPECT_TRUE(blank_columns(label, 42, 54));  // the blank and '~'
    EXPECT_FALSE(blank_columns(label, 54, 60)); // the '5' after them is where the advance puts it
}

SettingsOverlayRows sample_rows() {
    SettingsOverlayRows rows;
    rows.selected_row = 2;
    const char* texts[] = {"View distance   2.5", "Fullscreen      Off", "Resolution      960x544 ~540p *",
                           "FPS counter     On", "Frame rate      30"};
    for (int i = 0; i < 5; ++i) {
        std::snprintf(rows.row_text[i], sizeof rows.row_text[i], "%s", texts[i]);
    }
    rows.restart_needed = 1;
    return rows;
}

TEST(SettingsPanelBitmap, BackgroundBarAndTexts) {
    const SettingsOverlayRows rows = sample_rows();
    Bitmap b(settings_panel_width, settings_panel_height);
    draw_settings_panel(rows, b.data(), b.width, b.height);
    EXPECT_TRUE(b.is(0, 0, 8, 12, 28, 230));
    EXPECT_TRUE(b.is(511, 255, 8, 12, 28, 230));
    // The bar of row 2 spans columns 8..503 and rows 106..125.
    EXPECT_TRUE(b.is(8, 106, 40, 70, 120, 255));
    EXPECT_TRUE(b.is(503, 125, 40, 70, 120, 255));
    EXPECT_TRUE(b.is(7, 106, 8, 12, 28, 230));
    EXPECT_TRUE(b.is(504, 106, 8, 12, 28, 230));
    EXPECT_TRUE(b.is(8, 105, 8, 12, 28, 230));
    EXPECT_TRUE(b.is(8, 126, 8, 12, 28, 230));
    // "HOST SETTINGS" at (16, 12), scale 2: the H's left stroke.
    EXPECT_TRUE(b.is(16, 12, 180, 200, 230, 255));
    EXPECT_TRUE(b.is(17, 25, 180, 200, 230, 255));
    // Row 2 in white on its bar ("R" at 16, 108), row 0 in the other rows' colour ("V" at 16, 60).
    EXPECT_TRUE(b.is(16, 108, 255, 255, 255, 255));
    EXPECT_TRUE(b.is(16, 60, 170, 190, 220, 255));
    // "RESTART TO APPLY" at (16, 180).
    EXPECT_TRUE(b.is(16, 180, 220, 180, 80, 255));
}

TEST(SettingsPanelBitmap, NarrowPanelsAndEmptyBitmaps) {
    const SettingsOverlayRows rows = sample_rows();
    auto has_bar = [](const Bitmap& b) {
        for (std::uint32_t y = 0; y < b.height; ++y) {
            for (std::uint32_t x = 0; x < b.width; ++x) {
                if (b.is(x, y, 40, 70, 120, 255)) {
                    return true;
                }
            }
        }
        return false;
    };
    Bitmap sixteen(16, 256);
    draw_settings_panel(rows, sixteen.data(), sixteen.width, sixteen.height);
    EXPECT_FALSE(has_bar(sixteen));
    Bitmap background(16, 256);
    for (std::uint32_t i = 0; i < 16 * 256; ++i) {
        background.bytes[4 * i] = 8;
        background.bytes[4 * i + 1] = 12;
        background.bytes[4 * i + 2] = 28;
        background.bytes[4 * i + 3] = 230;
    }
    EXPECT_EQ(sixteen.bytes, background.bytes); // the texts start at column 16, outside
    Bitmap seventeen(17, 256);
    draw_settings_panel(rows, seventeen.data(), seventeen.width, seventeen.height);
    EXPECT_TRUE(seventeen.is(8, 106, 40, 70, 120, 255)); // one column: 8 .. width - 9
    EXPECT_TRUE(seventeen.is(9, 125, 8, 12, 28, 230));
    EXPECT_TRUE(seventeen.is(16, 12, 180, 200, 230, 255)); // the H of the heading, cut to its first column
    Bitmap short_panel(512, 110);
    draw_settings_panel(rows, short_panel.data(), short_panel.width, short_panel.height); // the bar is cut
    EXPECT_TRUE(short_panel.is(8, 109, 40, 70, 120, 255));

    Bitmap untouched(4, 4, 0x55);
    draw_settings_panel(rows, untouched.data(), 0, 4);
    draw_settings_panel(rows, untouched.data(), 4, 0);
    draw_settings_panel(rows, nullptr, 4, 4);
    draw_fps_label(untouched.data(), 0, 4);
    draw_fps_label(nullptr, 4, 4);
    EXPECT_EQ(untouched.bytes, std::vector<std::uint8_t>(64, 0x55));
}

// Compares a bitmap with its golden PNG; on a difference both are written beside the test for review.
void expect_golden(const Bitmap& b, const char* name) {
    orvix::test::expect_matches_golden(b.bytes.data(), b.width, b.height, fs::path(MOX_GOLDEN_DIR) / name,
                                       fs::path(MOX_TEST_OUTPUT_DIR));
}

class OverlayGolden : public ::testing::Test {
protected:
    OverlayGolden() {
        reset_fps_meter();
        get_config() = Config{};
    }
    ~OverlayGolden() override {
        reset_fps_meter();
        get_config() = Config{};
    }
    platform::fake::FakePlatform fake_;
};

TEST_F(OverlayGolden, SettingsPanel) {
    Bitmap b(settings_panel_width, settings_panel_height);
    draw_settings_panel(sample_rows(), b.data(), b.width, b.height);
    expect_golden(b, "settings_panel.png");
}

TEST_F(OverlayGolden, FpsLabel) {
    Bitmap before(fps_label_width, fps_label_height);
    draw_fps_label(before.data(), before.width, before.height);
    expect_golden(before, "fps_label_none.png");

    for (int i = 0; i < 30; ++i) {
        fps_meter_tick();
        fake_.clock.advance(16'666'667);
    }
    fps_meter_tick(); // 31 pictures in just over half a second
    Bitmap b(fps_label_width, fps_label_height);
    draw_fps_label(b.data(), b.width, b.height);
    expect_golden(b, "fps_label.png");
}

} // namespace
} // namespace mox
