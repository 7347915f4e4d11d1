// The settings panel and the fps meter are not built yet: the panel stays closed, takes no message and the fps label
// has no measurement.
#include "shell/settings_overlay.h"

#include <cstdio>

namespace mox {

bool settings_overlay_is_open() { return false; }

std::uint32_t settings_overlay_filters_message(std::uint32_t, std::uint32_t, bool) { return 0; }

bool settings_overlay_handle_key(std::int32_t) { return false; }

void settings_overlay_format_rows(SettingsOverlayRows& out) { out = SettingsOverlayRows{}; }

void fps_meter_tick() {}

void format_fps_label(char* buffer, std::size_t size) {
    if (buffer != nullptr && size > 0) {
        std::snprintf(buffer, size, "FPS --");
    }
}

} // namespace mox
