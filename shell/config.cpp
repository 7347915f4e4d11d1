// The one configuration record, its mutex and the settings overlay's setters.
#include "shell/config.h"

#include <cmath>

namespace mox {

Config& get_config() {
    // Built on the first call, which C++ makes safe between threads, so use during start-up does
    // not depend on initialisation order.
    static Config config;
    return config;
}

std::mutex& config_mutex() {
    static std::mutex mutex;
    return mutex;
}

void set_view_distance(float distance) {
    // fmax would turn NaN into 1.0 and so reset the distance; refusing it keeps the current value.
    if (!std::isfinite(distance)) {
        return;
    }
    const std::lock_guard<std::mutex> lock(config_mutex());
    // Clamped to 1..4: 0.5 is stored as 1 and 9 as 4.
    get_config().Rendering.ViewDistance = std::fmin(std::fmax(distance, 1.0f), 4.0f);
}

void set_fullscreen_setting(bool fullscreen) {
    const std::lock_guard<std::mutex> lock(config_mutex());
    get_config().Display.Fullscreen = fullscreen;
}

void set_show_fps(bool show) {
    const std::lock_guard<std::mutex> lock(config_mutex());
    get_config().Display.ShowFPS = show;
}

void set_frame_rate(std::uint32_t rate) {
    const std::lock_guard<std::mutex> lock(config_mutex());
    // Only two rates are stored: 0..30 gives 30 and anything above gives 60, so 45 becomes 60.
    get_config().Timing.FrameRate = rate <= 30 ? 30u : 60u;
}

void set_internal_resolution(ResolutionMode mode, std::uint32_t scale) {
    const std::lock_guard<std::mutex> lock(config_mutex());
    DisplayResolution& resolution = get_config().Rendering.InternalResolution;
    resolution.mode = mode;
    // Held in 1..8 whatever the mode: 0 becomes 1 and 12 becomes 8.
    resolution.scale = scale == 0 ? 1u : (scale > 8 ? 8u : scale);
}

const char* resolution_mode_name(ResolutionMode mode) {
    switch (mode) {
    case ResolutionMode::PSP: return "PSP";
    case ResolutionMode::Scale: return "Scale";
    case ResolutionMode::Custom: return "Custom";
    case ResolutionMode::Desktop: return "Desktop";
    }
    // Reached only by a number cast to the enum without an enumerator.
    return "Unknown";
}

} // namespace mox
