// The fps box and the settings panel over a GDI picture.
#include "shell/config.h"
#include "shell/gdi_present.h"
#include "shell/main_window.h"
#include "shell/settings_overlay.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace mox {

namespace {

constexpr platform::Rgb panel_background{8, 12, 28};
constexpr platform::Rgb fps_text{232, 248, 255};
constexpr platform::Rgb heading_text{180, 200, 230};
constexpr platform::Rgb selection_bar{40, 70, 120};
constexpr platform::Rgb selected_text{255, 255, 255};
constexpr platform::Rgb row_text{170, 190, 220};
constexpr platform::Rgb restart_text{220, 180, 80};
constexpr std::size_t fps_label_size = 24;
// draw_settings_panel_text indexes rows.row_text up to this count, so SettingsOverlayRows must
// hold at least as many rows.
constexpr std::int32_t overlay_row_count = 5;

void draw_fps_box(platform::Presenter2D& canvas, std::int32_t h) {
    char label[fps_label_size];
    format_fps_label(label, sizeof label);
    canvas.fill_rect(platform::Rect{12, 12, 12 + 6 * h, 22 + h}, panel_background);
    canvas.draw_text(18, 16, label, fps_text);
}

// The layout scales with the text height h. A 1280 x 720 client gives h 20, w 440, x 840 and pitch
// 28: the background covers 828 to 1268 across and 12 to 292 down, the rows start at y 76 to 188,
// and the restart line stands at 216.
void draw_settings_panel_text(platform::Presenter2D& canvas, std::int32_t client_width, std::int32_t h) {
    SettingsOverlayRows rows;
    settings_overlay_format_rows(rows);
    const std::int32_t w = 22 * h;
    // A client narrower than w + 24 keeps the left edge at 24 and lets the panel run past the
    // right side.
    const std::int32_t x = std::max(24, client_width - w);
    const std::int32_t d = h + 8; // line pitch
    canvas.fill_rect(platform::Rect{x - 12, 12, x + w - 12, 10 * h + 92}, panel_background);
    canvas.draw_text(x, 20, "HOST SETTINGS", heading_text);
    canvas.draw_text(x, h + 28, "F10 CLOSE", heading_text);
    for (std::int32_t i = 0; i < overlay_row_count; ++i) {
        const std::int32_t y = (i + 2) * d + 20;
        const bool selected = i == rows.selected_row;
        if (selected) {
            canvas.fill_rect(platform::Rect{x - 6, y - 2, x + w - 18, y + h + 4}, selection_bar);
        }
        const char* text = rows.row_text[i];
        // The length is bounded by the array, so a row that fills it without a terminating zero is
        // not read past its end.
        canvas.draw_text(x, y, std::string_view(text, strnlen(text, sizeof rows.row_text[i])),
                         selected ? selected_text : row_text);
    }
    if (rows.restart_needed != 0) {
        canvas.draw_text(x, 7 * d + 20, "RESTART TO APPLY", restart_text);
    }
}

} // namespace

void draw_gdi_overlays(platform::Presenter2D& canvas) {
    if (main_window() == nullptr) {
        return;
    }
    const platform::Rect client = canvas.client_rect();
    if (client.width() <= 0 || client.height() <= 0) {
        return;
    }
    // One 36th of the client height: 1080 gives 30, while 480 would give 13 and is raised to 16.
    const std::int32_t h = std::max(16, client.height() / 36);
    canvas.begin_text(h);
    if (get_config().Display.ShowFPS) {
        draw_fps_box(canvas, h);
    }
    if (settings_overlay_is_open()) {
        draw_settings_panel_text(canvas, client.width(), h);
    }
    canvas.end_text();
}

} // namespace mox
