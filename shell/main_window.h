#pragma once

#include "platform/window.h"
#include "shell/config_screen.h"

#include <atomic>
#include <cstdint>
#include <exception>

namespace mox {

// The main window: its creation and placement, borderless fullscreen (F11 and the queued request of the settings
// panel), the window procedure, the message pump that the vertical-blank wait runs, the P key and the close flag.
// Main thread, except where a function says otherwise.

// Creates the window once, at the configured client size, centred in the work area and shown; a second call does
// nothing. Without a display the program runs on without a window.
void create_main_window();

// Hands the window to the Direct3D 12 present path again (after the GE backend was chosen).
void rebind_present_window();

// Borderless fullscreen over the monitor, or back to the windowed placement; a request equal to the current state
// does nothing.
void set_window_fullscreen(bool on);

// Asks for fullscreen (on != 0) or windowed at the next pump; any thread. The last request before a pump wins.
void request_fullscreen(std::uint8_t on);

// Applies a queued fullscreen request, then delivers every queued window message; never waits. Rethrows what a
// message's handling threw.
void pump_messages();

// True once per press of P while the window is in the foreground.
bool poll_p_key_pressed();

// The window was closed (it stays so).
bool window_close_requested();

// The window procedure: every message of the main window. Nothing thrown leaves it; the next pump rethrows it.
platform::EventResult main_window_proc(const platform::WindowEvent& event) noexcept;

// Confines the cursor to the client area while the mouse camera plays, else frees it.
void clip_cursor_to_client(bool want);

// The window's native handle, null before it exists and after it was destroyed; any thread.
void* main_window();

bool fullscreen_active();

// Raw mouse input since it was last taken: wheel notches and relative motion in device units. The window procedure
// adds, input sampling exchanges with 0.
extern std::atomic<std::int32_t> raw_mouse_wheel;
extern std::atomic<std::int32_t> raw_mouse_dx;
extern std::atomic<std::int32_t> raw_mouse_dy;
// Drops the raw mouse input not taken yet.
void clear_raw_mouse();

// The primary screen's size as the platform reports it: the settings' screen-size source.
PixelSize platform_screen_size();

// The state of a process that has not made its window yet (tests start from it).
void reset_main_window_state();

} // namespace mox
