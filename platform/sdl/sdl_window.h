#pragma once

#include "platform/window.h"

#include <SDL2/SDL.h>

namespace mox::platform::sdl {

// The window on SDL2. The Win32 behaviour it stands in for: raw mouse motion comes from the motion events' relative
// movement, borderless fullscreen drops the border and covers the display's bounds (SDL's own desktop fullscreen
// needs a window manager to take effect), and a close request left to the default handling destroys the window.
class SdlWindow final : public Window {
public:
    bool create(std::uint32_t width, std::uint32_t height, WindowEventHandler handler) override;
    void* native_handle() const override;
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

private:
    EventResult deliver(const WindowEvent& event);
    void translate(const SDL_Event& e);

    WindowEventHandler handler_ = nullptr;
    bool raw_mouse_ = false;
    bool fullscreen_ = false;
    SDL_Rect windowed_{}; // client position and size before fullscreen
};

} // namespace mox::platform::sdl
