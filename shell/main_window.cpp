/*
 * Creates the main window once, switches it between windowed and borderless fullscreen and drains
 * its messages, with the state in one MainWindowState instance. A fullscreen request from another
 * thread is left in an atomic; the pump takes it, applies it and then lets the platform deliver
 * messages. An exception kept by the window procedure is thrown again from the pump once that
 * delivery has returned. While the handle is null, fullscreen changes and message delivery are
 * skipped.
 */
#include "shell/main_window.h"

#include "dx12/ge_backend.h"
#include "platform/services.h"
#include "shell/config.h"
#include "shell/main_window_state.h"

#include <algorithm>
#include <utility>

namespace mox {

std::atomic<std::int32_t> raw_mouse_wheel{0};
std::atomic<std::int32_t> raw_mouse_dx{0};
std::atomic<std::int32_t> raw_mouse_dy{0};

void clear_raw_mouse() {
    raw_mouse_wheel.store(0);
    raw_mouse_dx.store(0);
    raw_mouse_dy.store(0);
}

MainWindowState& main_window_state() {
    static MainWindowState s;
    return s;
}

namespace {

// Client size clamped so that the whole window fits the work area (at least 1 x 1), the window centred in it.
platform::Rect centred_placement(const platform::Rect& work, std::int64_t border_width, std::int64_t border_height,
                                 PixelSize wanted) {
    // min fits the client into the work area less the borders, and max keeps one pixel if the
    // borders take it all. With a work area 1920 wide, borders of 16 and 2560 wanted, the client
    // is 1904, the window 1920 and x equals work.left.
    const std::int64_t client_width =
        std::max<std::int64_t>(1, std::min<std::int64_t>(wanted.width, work.width() - border_width));
    const std::int64_t client_height =
        std::max<std::int64_t>(1, std::min<std::int64_t>(wanted.height, work.height() - border_height));
    const auto width = static_cast<std::int32_t>(client_width + border_width);
    const auto height = static_cast<std::int32_t>(client_height + border_height);
    const std::int32_t x = work.left + (work.width() - width) / 2;
    const std::int32_t y = work.top + (work.height() - height) / 2;
    return platform::Rect{x, y, x + width, y + height};
}

} // namespace

void* main_window() { return main_window_state().window.load(); }

bool fullscreen_active() { return main_window_state().fullscreen_active; }

bool window_close_requested() { return main_window_state().closed.load(); }

void create_main_window() {
    MainWindowState& s = main_window_state();
    if (s.window.load() != nullptr) {
        return;
    }
    platform::Window& window = platform::window();
    const PixelSize wanted = window_client_size();
    if (!window.create(wanted.width, wanted.height, &main_window_proc)) {
        return;
    }
    // Stored before the fullscreen call below, which returns at once while the handle is null.
    s.window.store(window.native_handle());
    const auto outer = window.window_rect();
    const auto client = window.client_rect();
    if (outer && client) {
        const std::int64_t border_width = outer->width() - client->width();
        const std::int64_t border_height = outer->height() - client->height();
        window.set_window_rect(centred_placement(window.work_area(), border_width, border_height, wanted));
    }
    set_window_fullscreen(get_config().Display.Fullscreen);
    dx12_bind_present_window(s.window.load());
    window.show();
    window.register_raw_mouse();
}

void rebind_present_window() {
    if (void* window = main_window()) {
        dx12_bind_present_window(window);
    }
}

void set_window_fullscreen(bool on) {
    MainWindowState& s = main_window_state();
    if (s.window.load() == nullptr || on == s.fullscreen_active) {
        return;
    }
    if (!platform::window().set_borderless_fullscreen(on)) {
        return;
    }
    // Changed only after the platform call succeeded, so a failed switch can be asked for again.
    s.fullscreen_active = on;
}

void request_fullscreen(std::uint8_t on) { main_window_state().pending_fullscreen_request.store(on != 0 ? 1 : 0); }

void pump_messages() {
    MainWindowState& s = main_window_state();
    // Takes the request and empties the slot in one step, so a request arriving after this waits
    // for the next pump instead of being lost.
    const std::int32_t request = s.pending_fullscreen_request.exchange(no_fullscreen_request);
    if (request >= 0 && s.window.load() != nullptr) {
        set_window_fullscreen(request != 0);
    }
    if (s.window.load() != nullptr) {
        platform::window().pump();
    }
    if (s.failure) {
        // The slot is emptied before the throw, so a failure is reported once and a later one can
        // be stored.
        std::rethrow_exception(std::exchange(s.failure, nullptr));
    }
}

bool poll_p_key_pressed() {
    MainWindowState& s = main_window_state();
    if (s.window.load() == nullptr || !platform::window().is_foreground()) {
        s.p_key_was_down = false;
        return false;
    }
    const bool down = platform::input().key_down('P');
    // True only when the key was up at the previous poll and is down now. Each poll replaces the
    // remembered state, so a second caller would miss the press.
    const bool pressed = down && !s.p_key_was_down;
    s.p_key_was_down = down;
    return pressed;
}

PixelSize platform_screen_size() {
    const platform::Rect screen = platform::window().screen_rect();
    return PixelSize{static_cast<std::uint32_t>(std::max(0, screen.width())),
                     static_cast<std::uint32_t>(std::max(0, screen.height()))};
}

void reset_main_window_state() {
    MainWindowState& s = main_window_state();
    s.window.store(nullptr);
    s.closed.store(false);
    s.fullscreen_active = false;
    s.pending_fullscreen_request.store(no_fullscreen_request);
    s.p_key_was_down = false;
    s.failure = nullptr;
    clear_raw_mouse();
}

} // namespace mox
