// Accessors that clamp or derive settings: window and render sizes, viewport fit, LOD bias, view distance and the
// widescreen HUD factor. None of them allocates.
#include "shell/config.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/env_switch.h"

namespace mox {
namespace {

constexpr std::uint32_t psp_width = 480;
constexpr std::uint32_t psp_height = 272;
// Bounds only the sizes that come from settings or the screen. Scale mode stays far below it,
// since 8 * 480 is 3840.
constexpr std::uint32_t max_dimension = 16384;

// Zero counts as 1 and anything above 8 as 8, so a scaled picture is at least 480 x 272 and at
// most 3840 x 2176.
std::uint32_t clamp_scale(std::uint32_t scale) { return scale == 0 ? 1 : std::min<std::uint32_t>(scale, 8); }

PixelSize scaled_psp(std::uint32_t scale) { return {psp_width * scale, psp_height * scale}; }

// Each side is clamped by itself, so the shape can change: 20000 x 100 with minima 320 x 180
// becomes 16384 x 180. The minima must not exceed max_dimension, or std::clamp is undefined.
PixelSize clamped(std::uint32_t width, std::uint32_t height, std::uint32_t min_width, std::uint32_t min_height) {
    return {std::clamp(width, min_width, max_dimension), std::clamp(height, min_height, max_dimension)};
}

// The primary screen when it is at least 320 x 180, else nothing.
bool usable_screen(PixelSize& screen) {
    // The caller's variable is overwritten even when the result is false, and an unknown size of 0
    // x 0 fails the test below.
    screen = primary_screen_size();
    return screen.width >= 320 && screen.height >= 180;
}

std::uint32_t window_scale_switch() {
    // Evaluated on the first call only, so later changes to MOX_WINDOW_SCALE have no effect in
    // this process.
    static const std::uint32_t scale = [] {
        const auto text = orvix::env_value("MOX_WINDOW_SCALE");
        return text ? parse_window_scale(text->c_str()) : 0u;
    }();
    return scale;
}

// The finite test has to come first: fmax and fmin ignore a NaN operand, so NaN would turn into
// low. An infinity also yields the fallback, not the nearer bound.
float clamp_finite(float value, float low, float high, float fallback) {
    return std::isfinite(value) ? std::fmin(std::fmax(value, low), high) : fallback;
}

} // namespace

std::uint32_t parse_window_scale(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const long value = std::strtol(text, nullptr, 10); // the leading decimal integer, 0 when there is none
    // Out-of-range numbers are rejected, not clamped: "9" gives 0, which window_client_size treats
    // as no override. An overflowing number is refused the same way, because strtol then returns
    // the largest or smallest long.
    return value >= 1 && value <= 8 ? static_cast<std::uint32_t>(value) : 0;
}

PixelSize window_client_size(const DisplayResolution& resolution, std::uint32_t window_scale) {
    // A valid override wins over every resolution mode; any other value falls through to the mode.
    if (window_scale >= 1 && window_scale <= 8) {
        return scaled_psp(window_scale);
    }
    switch (resolution.mode.load()) {
    case ResolutionMode::Scale: return scaled_psp(clamp_scale(resolution.scale));
    case ResolutionMode::Desktop: {
        PixelSize screen;
        if (usable_screen(screen)) {
            // Only the upper bound is needed here, since usable_screen has already established the
            // minimum.
            return {std::min(screen.width, max_dimension), std::min(screen.height, max_dimension)};
        }
        return clamped(resolution.width, resolution.height, 320, 180);
    }
    case ResolutionMode::Custom: return clamped(resolution.width, resolution.height, 320, 180);
    default: return {psp_width, psp_height};
    }
}

PixelSize window_client_size() { return window_client_size(get_config().Display.Resolution, window_scale_switch()); }

// Unlike window_client_size, this ignores MOX_WINDOW_SCALE and never goes below 480 x 272. A
// custom 400 x 200 therefore gives a 400 x 200 window but a 480 x 272 output.
PixelSize display_output_size(const DisplayResolution& resolution) {
    switch (resolution.mode.load()) {
    case ResolutionMode::Scale: return scaled_psp(clamp_scale(resolution.scale));
    case ResolutionMode::Desktop: {
        PixelSize screen;
        if (usable_screen(screen)) {
            return clamped(screen.width, screen.height, psp_width, psp_height);
        }
        return clamped(resolution.width, resolution.height, psp_width, psp_height);
    }
    case ResolutionMode::Custom: return clamped(resolution.width, resolution.height, psp_width, psp_height);
    default: return {psp_width, psp_height};
    }
}

// Takes the smaller of the two axis ratios so that the whole source fits, then centres it. For 480
// x 272 in 1920 x 1080 the ratio is 1080 / 272 = 3.97, giving 1906 x 1080 at (7, 0); with
// integer_scale it drops to 3, giving 1440 x 816 at (240, 132).
ViewportRect fit_viewport(std::uint32_t target_width, std::uint32_t target_height, std::uint32_t source_width,
                          std::uint32_t source_height, bool stretch, bool integer_scale) {
    if (target_width == 0 || target_height == 0) {
        return {};
    }
    if (source_width == 0 || source_height == 0 || stretch) {
        return {0, 0, target_width, target_height};
    }
    double s =
        std::min(static_cast<double>(target_height) / source_height, static_cast<double>(target_width) / source_width);
    // A ratio below 1 keeps its fraction, because flooring it would give 0.
    if (integer_scale && s >= 1.0) {
        s = std::max(std::floor(s), 1.0);
    }
    auto fit = [s](std::uint32_t source, std::uint32_t target) {
        const double scaled = std::round(source * s); // halves away from zero
        // Keeps at least one pixel per side. The cap at the target below keeps the unsigned
        // subtractions in the returned offsets from wrapping.
        if (scaled < 2.0) {
            return std::uint32_t{1};
        }
        return scaled > target ? target : static_cast<std::uint32_t>(scaled);
    };
    const std::uint32_t width = fit(source_width, target_width);
    const std::uint32_t height = fit(source_height, target_height);
    return {(target_width - width) / 2, (target_height - height) / 2, width, height};
}

float texture_lod_bias() { return clamp_finite(get_config().Rendering.TextureLodBias, -8.0f, 8.0f, 0.0f); }

float view_distance() { return clamp_finite(get_config().Rendering.ViewDistance, 1.0f, 4.0f, 1.0f); }

// The factor is the picture's aspect relative to 16:9, where 1 means no correction. A forced 21:9
// gives 2.3333 / 1.7778 = 1.3125.
float widescreen_hud_factor(const Config& config) {
    if (!config.loaded || !config.Widescreen.Enabled) {
        return 1.0f;
    }
    const ForcedAspect forced = config.Widescreen.AspectRatio;
    float w = 0.0f;
    float h = 0.0f;
    // Both parts must be non-zero for the forced aspect to count; otherwise the internal
    // resolution supplies the shape.
    if (forced.x != 0 && forced.y != 0) {
        w = static_cast<float>(forced.x);
        h = static_cast<float>(forced.y);
    } else {
        const PixelSize size = display_output_size(config.Rendering.InternalResolution);
        w = static_cast<float>(size.width);
        h = static_cast<float>(size.height);
    }
    float r = w / h;
    // Written as a negated comparison so that NaN is rejected too.
    if (!(r > 0.0f)) {
        return 1.0f;
    }
    r = r / 1.7777778f; // relative to 16:9
    // Shapes within one percent of 16:9 count as 16:9. The native 480 x 272 gives 0.9926 and so
    // returns exactly 1.
    if (!std::isfinite(r) || !(r > 0.0f) || std::fabs(r - 1.0f) < 0.01f) {
        return 1.0f;
    }
    return std::fmin(std::fmax(r, 0.5f), 4.0f);
}

float widescreen_hud_factor() { return widescreen_hud_factor(get_config()); }

float apply_widescreen_hud_factor(float x) {
    const float factor = widescreen_hud_factor();
    return factor == 1.0f ? x : x * factor;
}

float scale_by_widescreen_hud_factor(float x) { return x * widescreen_hud_factor(); }

} // namespace mox
