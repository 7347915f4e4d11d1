// The main window's procedure: the settings panel's keys first, then the table of messages.
#include "platform/services.h"
#include "platform/virtual_keys.h"
#include "shell/game_patches.h"
#include "shell/main_window.h"
#include "shell/main_window_state.h"
#include "shell/mouse_look.h"
#include "shell/settings_overlay.h"
#include "shell/settings_write_back.h"

namespace mox {

namespace {

using platform::EventResult;
using platform::WindowEvent;
using platform::WindowMessage;

// Wheel deltas are divided by this before they are added: 240 counts as two notches, -120 as minus
// one.
constexpr std::int32_t wheel_notch = 120;


bool is_foreground() { return platform::window().is_foreground(); }

EventResult key_down(const WindowEvent& event) {
    // Tested before the panel's state, so F11 works with the panel open or closed. Without the
    // repeat test a held key would keep flipping the mode.
    if (event.key == platform::vk_f11 && !event.repeat) {
        set_window_fullscreen(!fullscreen_active());
        set_fullscreen_and_save(fullscreen_active()); // the unchanged state when entering failed
        return EventResult::Handled;
    }
    if (!settings_overlay_is_open()) {
        return EventResult::Default;
    }
    switch (event.key) {
    case platform::vk_left: settings_overlay_handle_key(overlay_key_decrease); break;
    case platform::vk_up: settings_overlay_handle_key(overlay_key_previous_row); break;
    case platform::vk_right: settings_overlay_handle_key(overlay_key_increase); break;
    case platform::vk_down: settings_overlay_handle_key(overlay_key_next_row); break;
    case platform::vk_escape:
        if (!event.repeat) {
            settings_overlay_handle_key(overlay_key_close);
            // Drops wheel and motion still waiting from before, which the next input sample would
            // otherwise take once the panel is gone.
            clear_raw_mouse();
        }
        break;
    default: break; // every other key is swallowed while the panel is open
    }
    return EventResult::Handled;
}

EventResult handle(const WindowEvent& event) {
    // The filter takes a single parameter: the command for SysCommand, the key for other messages.
    const std::uint32_t wparam = event.message == WindowMessage::SysCommand ? event.command : event.key;
    const std::uint32_t filter =
        settings_overlay_filters_message(static_cast<std::uint32_t>(event.message), wparam, event.repeat);
    // The overlay's filter decides before the table below. A consumed message never reaches that
    // table, and the toggle bit counts only together with the consumed bit.
    if ((filter & overlay_message_consumed) != 0) {
        if ((filter & overlay_message_toggle) != 0) {
            // Read before the toggle, which changes it; the pending mouse input is dropped only
            // when the panel was open and is being closed.
            const bool was_open = settings_overlay_is_open();
            settings_overlay_handle_key(overlay_key_toggle);
            if (was_open) {
                clear_raw_mouse();
            }
        }
        return EventResult::Handled;
    }

    MainWindowState& s = main_window_state();
    switch (event.message) {
    case WindowMessage::Close:
        platform::input().release_cursor();
        // The handle stays set here because the window still exists until Destroy arrives. Destroy
        // sets the flag again, which covers a window destroyed without a Close.
        s.closed.store(true);
        return EventResult::Default; // the default handling destroys the window
    case WindowMessage::Destroy:
        platform::input().release_cursor();
        s.closed.store(true);
        // From here on main_window() is null, so the pump and fullscreen switches no longer call
        // the platform for this window.
        s.window.store(nullptr);
        return EventResult::Handled;
    case WindowMessage::Move:
    case WindowMessage::Size:
    case WindowMessage::ExitSizeMove:
        // Moving or resizing a window in the background must not capture the cursor.
        if (is_foreground()) {
            clip_cursor_to_client(true);
        }
        return EventResult::Default;
    case WindowMessage::Activate: clip_cursor_to_client(event.active && !event.minimised); return EventResult::Default;
    case WindowMessage::SetCursor:
        if (event.over_client && !guest_flag_set()) {
            platform::input().hide_cursor();
            return EventResult::Handled;
        }
        return EventResult::Default;
    case WindowMessage::RawInput:
        // Absolute reports carry positions, not motion, and can't be summed as deltas. With the
        // panel open, motion is discarded rather than saved for later.
        if (!event.absolute && !settings_overlay_is_open()) {
            raw_mouse_dx.fetch_add(event.dx);
            raw_mouse_dy.fetch_add(event.dy);
        }
        return EventResult::Default;
    case WindowMessage::KeyDown: return key_down(event);
    case WindowMessage::MouseWheel:
        if (!settings_overlay_is_open()) {
            raw_mouse_wheel.fetch_add(event.wheel_delta / wheel_notch); // truncated toward zero
        }
        return EventResult::Handled;
    case WindowMessage::CaptureChanged: platform::input().release_cursor(); return EventResult::Default;
    default: return EventResult::Default;
    }
}

} // namespace

EventResult main_window_proc(const WindowEvent& event) noexcept {
    // Because of noexcept, an escaping exception would end the process, so each one is caught and
    // its message counts as handled.
    try {
        return handle(event);
    } catch (...) {
        MainWindowState& s = main_window_state();
        if (!s.failure) {
            s.failure = std::current_exception(); // the first failure is the one reported
        }
        return EventResult::Handled;
    }
}

void clip_cursor_to_client(bool want) {
    platform::InputState& input = platform::input();
    // Asking is not enough: the window must exist, the mouse camera be on and activity be recent.
    // If one of these fails, the cursor is freed even when want is true.
    if (!want || main_window() == nullptr || !mouse_camera_enabled() || !recent_input_activity()) {
        input.release_cursor();
        return;
    }
    const auto client = platform::window().client_rect_on_screen();
    if (!client) {
        return;
    }
    const auto current = input.cursor_clip();
    // Sets the clip only when it differs, so a run of Move and Size messages doesn't repeat the
    // same call.
    if (!current || *current != *client) {
        input.clip_cursor(*client);
    }
}

} // namespace mox
