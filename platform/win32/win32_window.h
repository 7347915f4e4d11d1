#pragma once

#include "platform/window.h"

#include <windows.h>

#include <atomic>

namespace mox::platform::win32 {

// The main window on USER32: class "MoxNativeWindow", caption "MoxNative - Brinevale", WS_OVERLAPPEDWINDOW, raw
// input of the generic desktop mouse, and the borderless fullscreen of a popup window over the whole monitor.
class Win32Window final : public Window {
public:
    bool create(std::uint32_t width, std::uint32_t height, WindowEventHandler handler) override;
    void* native_handle() const override { return hwnd(); }
    std::optional<Rect> window_rect() const override;
    std::optional<Rect> client_rect() const override;
    std::optional<Rect> client_rect_on_screen() const override;
    Rect screen_rect() const override;
    Rect work_area() const override;
    void set_window_rect(const Rect& rect) override;
    bool set_borderless_fullscreen(bool on) override;
    void show() override;
    void register_raw_mouse() override;
    bool is_foreground() const override;
    bool is_minimised() const override;
    bool cursor_over_client() const override;
    void pump() override;

    HWND hwnd() const { return hwnd_.load(); }

private:
    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::atomic<HWND> hwnd_{nullptr}; // read by presenters on the GE worker
    WindowEventHandler handler_ = nullptr;
    WINDOWPLACEMENT saved_placement_{};
};

// The one window (the services hold one).
Win32Window& the_window();

} // namespace mox::platform::win32
