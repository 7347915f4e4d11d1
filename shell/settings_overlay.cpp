// The F10 settings panel: which messages it takes, its keys, stepping its five settings, and the rows it shows.
#include "shell/settings_overlay.h"

#include "platform/virtual_keys.h"
#include "platform/window.h"
#include "shell/config.h"
#include "shell/main_window.h"
#include "shell/settings_write_back.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

namespace mox {

namespace {

// Turns key codes into changes of five settings, and the settings back into text for drawing. A
// message filter decides which window messages belong to the panel, the key handler moves the
// selected row or steps its setting, and a step goes through a configuration setter before the
// settings file is rewritten. The row formatter reads the configuration afresh, so the panel
// itself keeps just an open flag, the selected row and the resolution baseline. That state sits in
// one shared object, with atomics and a mutex because keys and drawing may run on different
// threads.
constexpr std::int32_t row_view_distance = 0;
constexpr std::int32_t row_fullscreen = 1;
constexpr std::int32_t row_resolution = 2;
// Row 4, the frame rate, has no constant and is reached through default in
// settings_overlay_adjust. The numbers must match the row_text indexes in
// settings_overlay_format_rows.
constexpr std::int32_t row_fps_counter = 3;

// Kept ascending, so that +1 raises the distance and a tie in nearest_view_distance_step falls to
// the lower step.
constexpr std::array<float, 8> view_distance_steps{1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f, 4.0f};

struct ResolutionChoice {
    ResolutionMode mode;
    std::uint32_t scale;
    const char* label;
};

// Scale n must stay at index n - 1, because resolution_choice_of computes the index instead of
// searching.
constexpr std::array<ResolutionChoice, 9> resolution_choices{{
    {ResolutionMode::Scale, 1, "480x272"},
    {ResolutionMode::Scale, 2, "960x544 ~540p"},
    {ResolutionMode::Scale, 3, "1440x816"},
    {ResolutionMode::Scale, 4, "1920x1088 ~1080p"},
    {ResolutionMode::Scale, 5, "2400x1360"},
    {ResolutionMode::Scale, 6, "2880x1632"},
    {ResolutionMode::Scale, 7, "3360x1904"},
    {ResolutionMode::Scale, 8, "3840x2176 ~2160p"},
    {ResolutionMode::Desktop, 2, "Desktop"},
}};
// Index of the Desktop entry above; it has to move with that entry if scales are added.
constexpr std::int32_t desktop_choice = 8;

constexpr std::array<std::uint32_t, 2> frame_rate_choices{30, 60};

// The internal resolution as the configuration holds it.
struct Resolution {
    ResolutionMode mode = ResolutionMode::PSP;
    std::uint32_t scale = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct OverlayState {
    std::atomic<bool> open{false};
    std::atomic<std::int32_t> row{0};
    // Taken at the first use of the panel (its keys on the main thread or its rows on a presenter), once per run.
    std::mutex baseline_mutex;
    std::atomic<bool> baseline_taken{false};
    // Written under the mutex before baseline_taken is set, and read without the lock once that
    // flag is seen true.
    Resolution baseline;
};

OverlayState& overlay() {
    static OverlayState s;
    return s;
}

// Returns a detached copy, so the baseline keeps its values when a setter later changes the
// configuration.
Resolution current_resolution() {
    const DisplayResolution& r = get_config().Rendering.InternalResolution;
    return Resolution{r.mode, r.scale, r.width, r.height};
}

const Resolution& resolution_baseline() {
    OverlayState& s = overlay();
    // The acquire load pairs with the release store below: a thread that sees true also sees the
    // complete baseline.
    if (!s.baseline_taken.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(s.baseline_mutex);
        // Two threads can both pass the first check; without this second one the later thread
        // would overwrite the baseline, perhaps with an already changed resolution.
        if (!s.baseline_taken.load(std::memory_order_relaxed)) {
            s.baseline = current_resolution();
            s.baseline_taken.store(true, std::memory_order_release);
        }
    }
    return s.baseline;
}

// index + step within 0..count-1, wrapping at both ends.
std::int32_t wrapped(std::int32_t index, std::int32_t step, std::ptrdiff_t count) {
    const auto n = static_cast<std::int32_t>(count);
    // The remainder of a negative number is negative in C++, hence the added n: index 0, step -1,
    // count 5 gives -1, then 4.
    return ((index + step) % n + n) % n;
}

// The step nearest to the distance; on a tie the lower one.
std::int32_t nearest_view_distance_step(float distance) {
    std::int32_t best = 0;
    for (std::int32_t i = 1; i < std::ssize(view_distance_steps); ++i) {
        // The strict comparison keeps the earlier index on a tie: 2.25 lies 0.25 from both 2.0 and
        // 2.5 and yields 2.0.
        if (std::fabs(view_distance_steps[i] - distance) < std::fabs(view_distance_steps[best] - distance)) {
            best = i;
        }
    }
    return best;
}

// The choice the resolution is: Desktop, or Scale 1..8; nothing for PSP, Custom and other scales.
std::optional<std::int32_t> resolution_choice_of(const Resolution& r) {
    if (r.mode == ResolutionMode::Desktop) {
        return desktop_choice;
    }
    if (r.mode == ResolutionMode::Scale && r.scale >= 1 && r.scale <= 8) {
        return static_cast<std::int32_t>(r.scale) - 1;
    }
    return std::nullopt;
}

bool restart_needed(const Resolution& now, const Resolution& baseline) {
    if (now.mode != baseline.mode) {
        return true;
    }
    // With equal modes, only the fields that mode uses count. Stepping back to the baseline clears
    // the mark again: from Scale 2 to 3 is true, back to 2 is false.
    switch (now.mode) {
    case ResolutionMode::Custom: return now.width != baseline.width || now.height != baseline.height;
    case ResolutionMode::Scale: return now.scale != baseline.scale;
    default: return false;
    }
}

// A view distance step as "%.2f" without trailing zeros and point: "1", "1.25", "2.5".
void format_view_distance(float distance, char (&out)[16]) {
    const auto result =
        std::to_chars(out, out + sizeof out - 1, static_cast<double>(distance), std::chars_format::fixed, 2);
    char* end = result.ptr;
    // Stops at the point, so whole-number digits survive: "2.50" becomes "2.5", and "1.00" becomes
    // "1." and then "1".
    while (end > out && end[-1] == '0') {
        --end;
    }
    if (end > out && end[-1] == '.') {
        --end;
    }
    *end = '\0';
}

void adjust_view_distance(std::int32_t step) {
    // A distance between steps is snapped first and then stepped: 2.2 counts as 2.0, so +1 gives
    // 2.5 and -1 gives 1.75.
    const std::int32_t next =
        wrapped(nearest_view_distance_step(view_distance()), step, std::ssize(view_distance_steps));
    set_view_distance(view_distance_steps[static_cast<std::size_t>(next)]);
}

void adjust_resolution(std::int32_t step) {
    const std::optional<std::int32_t> current = resolution_choice_of(current_resolution());
    // A resolution outside the list has no index to step from, so going up enters at the first
    // entry and going down at Desktop.
    const std::int32_t next =
        current ? wrapped(*current, step, std::ssize(resolution_choices)) : (step < 0 ? desktop_choice : 0);
    const ResolutionChoice& choice = resolution_choices[static_cast<std::size_t>(next)];
    set_internal_resolution(choice.mode, choice.scale);
}

void adjust_frame_rate(std::int32_t step) {
    // Any rate other than 30 counts as 60, so a step in either direction from it gives 30.
    const std::int32_t current = get_config().Timing.FrameRate == 30 ? 0 : 1;
    set_frame_rate(
        frame_rate_choices[static_cast<std::size_t>(wrapped(current, step, std::ssize(frame_rate_choices)))]);
}

const char* on_off(bool value) { return value ? "On" : "Off"; }

} // namespace

bool settings_overlay_is_open() { return overlay().open.load(std::memory_order_relaxed); }

std::uint32_t settings_overlay_filters_message(std::uint32_t message, std::uint32_t wparam, bool repeat) {
    using platform::WindowMessage;
    // Tested before the F10 check because wparam holds a command here, not a key. Windows uses the
    // low four bits of the command internally, so they are masked off.
    if (message == static_cast<std::uint32_t>(WindowMessage::SysCommand) && (wparam & 0xFFF0) == platform::sc_keymenu) {
        return overlay_message_consumed;
    }
    if (wparam != platform::vk_f10) {
        return 0;
    }
    switch (static_cast<WindowMessage>(message)) {
    case WindowMessage::KeyDown:
    // Windows delivers F10 as a system key, so both kinds of key message are handled. A held key
    // toggles once; its repeats are consumed without the toggle bit.
    case WindowMessage::SysKeyDown:
        return repeat ? overlay_message_consumed : overlay_message_consumed | overlay_message_toggle;
    case WindowMessage::KeyUp:
    case WindowMessage::SysKeyUp: return overlay_message_consumed;
    default: return 0;
    }
}

bool settings_overlay_handle_key(std::int32_t code) {
    // Called for its side effect: the baseline must exist before a key can change the resolution,
    // or the change itself would become the baseline and no restart would be shown.
    resolution_baseline();
    OverlayState& s = overlay();
    if (code == overlay_key_toggle) {
        // The separate load and store are not one atomic toggle; this relies on a single writing
        // thread.
        s.open.store(!s.open.load());
        return true;
    }
    if (!s.open.load()) {
        return false;
    }
    switch (code) {
    case overlay_key_previous_row: s.row.store(wrapped(s.row.load(), -1, settings_overlay_row_count)); break;
    case overlay_key_next_row: s.row.store(wrapped(s.row.load(), 1, settings_overlay_row_count)); break;
    case overlay_key_decrease: settings_overlay_adjust(-1); break;
    case overlay_key_increase: settings_overlay_adjust(1); break;
    case overlay_key_close: s.open.store(false); break;
    // While the panel is open, an unknown code changes nothing but still returns true.
    default: break;
    }
    return true;
}

void settings_overlay_adjust(std::int32_t step) {
    const Config& config = get_config();
    // The two on/off rows ignore the step's direction, since either way flips them.
    switch (overlay().row.load()) {
    case row_view_distance: adjust_view_distance(step); break;
    case row_fullscreen: {
        const bool fullscreen = !config.Display.Fullscreen;
        set_fullscreen_setting(fullscreen);
        request_fullscreen(fullscreen ? 1 : 0); // applied at the next message pump
        break;
    }
    case row_resolution: adjust_resolution(step); break;
    case row_fps_counter: set_show_fps(!config.Display.ShowFPS); break;
    default: adjust_frame_rate(step); break;
    }
    // Has to follow the setter, because the save reads the values back from the configuration.
    save_settings_to_ini();
}

void settings_overlay_format_rows(SettingsOverlayRows& out) {
    // Fetched before the current resolution is read, so a first use here compares equal and shows
    // no restart mark.
    const Resolution& baseline = resolution_baseline();
    std::memset(out.row_text, 0, sizeof out.row_text);
    out.selected_row = overlay().row.load(std::memory_order_relaxed);

    const Config& config = get_config();
    const Resolution now = current_resolution();
    out.restart_needed = restart_needed(now, baseline) ? 1 : 0;

    char distance[16];
    // Shows the nearest step, not the exact distance: 2.2 appears as "2" until the row is stepped.
    format_view_distance(view_distance_steps[static_cast<std::size_t>(nearest_view_distance_step(view_distance()))],
                         distance);
    constexpr std::size_t size = settings_overlay_row_size;
    std::snprintf(out.row_text[0], size, "View distance   %s", distance);
    std::snprintf(out.row_text[1], size, "Fullscreen      %s", on_off(config.Display.Fullscreen));

    char custom[24]; // "%ux%u" of two 32-bit numbers fits
    // Remains the label for a Scale outside 1..8, which has neither a list entry nor a size to
    // print.
    const char* label = "Custom";
    if (const std::optional<std::int32_t> choice = resolution_choice_of(now)) {
        label = resolution_choices[static_cast<std::size_t>(*choice)].label;
    } else if (now.mode == ResolutionMode::PSP) {
        label = "480x272";
    } else if (now.mode == ResolutionMode::Custom) {
        std::snprintf(custom, sizeof custom, "%ux%u", now.width, now.height);
        label = custom;
    }
    std::snprintf(out.row_text[2], size, "Resolution      %s%s", label, out.restart_needed != 0 ? " *" : "");
    std::snprintf(out.row_text[3], size, "FPS counter     %s", on_off(config.Display.ShowFPS));
    std::snprintf(out.row_text[4], size, "Frame rate      %u", config.Timing.FrameRate.load());
}

void settings_overlay_snapshot(SettingsOverlaySnapshot& out, std::uint8_t swapchain_ready) {
    out = SettingsOverlaySnapshot{};
    out.overlay_open = settings_overlay_is_open() ? 1 : 0;
    if (out.overlay_open != 0) {
        settings_overlay_format_rows(out.rows);
    }
    out.show_fps = get_config().Display.ShowFPS ? 1 : 0;
    out.swapchain_ready = swapchain_ready;
    // Flips just the lowest bit, so it is a true opposite only for a flag of 0 or 1.
    out.swapchain_not_ready = swapchain_ready ^ 1;
}

void reset_settings_overlay_state() {
    OverlayState& s = overlay();
    s.open.store(false);
    s.row.store(0);
    {
        std::lock_guard<std::mutex> lock(s.baseline_mutex);
        // The old baseline value stays in place; clearing the flag makes the next
        // resolution_baseline call overwrite it.
        s.baseline_taken.store(false);
    }
}

} // namespace mox
