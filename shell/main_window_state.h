#pragma once

// The window module's state, shared by its files (main_window.cpp, main_window_proc.cpp); one instance.

#include <atomic>
#include <cstdint>
#include <exception>

namespace mox {

inline constexpr std::int32_t no_fullscreen_request = -1;

struct MainWindowState {
    std::atomic<void*> window{nullptr}; // the native handle; read by presenters on the GE worker
    std::atomic<bool> closed{false};    // set on Close and Destroy, never cleared
    bool fullscreen_active = false;
    std::atomic<std::int32_t> pending_fullscreen_request{no_fullscreen_request}; // -1 none, 0 windowed, else fullscreen
    bool p_key_was_down = false;
    std::exception_ptr failure; // thrown inside the window procedure; the next pump rethrows it
};

MainWindowState& main_window_state();

} // namespace mox
