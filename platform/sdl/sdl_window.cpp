/*
 * Runs the one SDL window and presents it through Windows-style messages and rectangles. create
 * starts video, makes the window and its renderer and publishes them in the shared video state,
 * which the other methods consult on each call, so they cope with a window that is gone. pump
 * takes SDL's events, translate turns them into window events, and deliver passes these to the
 * handler and applies the default action when the handler declines. Once the events are handled,
 * pump shows a waiting picture.
 */
#include "platform/sdl/sdl_window.h"

#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_video.h"

namespace mox::platform::sdl {

namespace {

constexpr const char* caption = "MoxNative - Brinevale";

SDL_Window* the_window() { return video().window.load(); }

struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// The frame the window manager draws; none without one.
Borders borders_of(SDL_Window* window) {
    Borders b;
    if (SDL_GetWindowBordersSize(window, &b.top, &b.left, &b.bottom, &b.right) != 0) {
        return Borders{};
    }
    return b;
}

// Must follow each change of size, since SdlPresenter::client_rect reads these stored values
// instead of asking SDL.
void remember_client_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    video().client_width.store(w);
    video().client_height.store(h);
}

Rect to_rect(const SDL_Rect& r) { return Rect{r.x, r.y, r.x + r.w, r.y + r.h}; }

} // namespace

bool SdlWindow::create(std::uint32_t width, std::uint32_t height, WindowEventHandler handler) {
    // There is one window at a time; a second create fails until the first is destroyed.
    if (the_window() != nullptr || !start_video()) {
        return false;
    }
    handler_ = handler;
    SDL_Window* window =
        SDL_CreateWindow(caption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, static_cast<int>(width),
                         static_cast<int>(height), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (window == nullptr) {
        return false;
    }
    SdlVideo& v = video();
    v.renderer = SDL_CreateRenderer(window, -1, 0);
    if (v.renderer == nullptr) {
        // The window has not been published yet, so it is destroyed directly and the shared state
        // still says there is none.
        SDL_DestroyWindow(window);
        return false;
    }
    // Published after the renderer exists, so a thread that sees the window does not find it half
    // made.
    v.window.store(window);
    remember_client_size(window);
    return true;
}

// This is the SDL_Window pointer, not the window system's own handle, and it is null without a
// window.
void* SdlWindow::native_handle() const { return the_window(); }

std::optional<Rect> SdlWindow::window_rect() const {
    SDL_Window* window = the_window();
    if (window == nullptr) {
        return std::nullopt;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    const Borders b = borders_of(window);
    // SDL reports the client area, so the borders are added outwards. A client area at 100,130 of
    // 800x600 with borders of 30 at the top and 2 elsewhere gives 98,100,902,732.
    return Rect{x - b.left, y - b.top, x + w + b.right, y + h + b.bottom};
}

std::optional<Rect> SdlWindow::client_rect() const {
    SDL_Window* window = the_window();
    if (window == nullptr) {
        return std::nullopt;
    }
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return Rect{0, 0, w, h};
}

// SDL's window position is already that of the client area, so no borders are involved here.
std::optional<Rect> SdlWindow::client_rect_on_screen() const {
    SDL_Window* window = the_window();
    if (window == nullptr) {
        return std::nullopt;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window, &x, &y);
    SDL_GetWindowSize(window, &w, &h);
    return Rect{x, y, x + w, y + h};
}

Rect SdlWindow::screen_rect() const {
    SDL_Rect r{};
    // Starts video if need be, so the screen size can be asked for before the window is created.
    // An empty rectangle means there is no display.
    if (!start_video() || SDL_GetDisplayBounds(0, &r) != 0) {
        return Rect{};
    }
    return to_rect(r);
}

Rect SdlWindow::work_area() const {
    SDL_Rect r{};
    if (start_video() && SDL_GetDisplayUsableBounds(0, &r) == 0) {
        return to_rect(r);
    }
    // When the usable bounds are not available, the whole screen is used.
    return screen_rect();
}

// The inverse of window_rect: an outer rectangle of 98,100,902,732 with borders of 30 at the top
// and 2 elsewhere becomes a client area of 800x600 at 100,130.
void SdlWindow::set_window_rect(const Rect& rect) {
    SDL_Window* window = the_window();
    if (window == nullptr) {
        return;
    }
    const Borders b = borders_of(window);
    SDL_SetWindowSize(window, rect.width() - b.left - b.right, rect.height() - b.top - b.bottom);
    SDL_SetWindowPosition(window, rect.left + b.left, rect.top + b.top);
    remember_client_size(window);
}

bool SdlWindow::set_borderless_fullscreen(bool on) {
    SDL_Window* window = the_window();
    if (window == nullptr) {
        return false;
    }
    if (on) {
        SDL_Rect display{};
        // Uses the display the window is on, not always display 0, and fails before anything has
        // been changed.
        const int index = SDL_GetWindowDisplayIndex(window);
        if (index < 0 || SDL_GetDisplayBounds(index, &display) != 0) {
            return false;
        }
        // Saved before the border, position and size change, because leaving fullscreen restores
        // these values.
        SDL_GetWindowPosition(window, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window, &windowed_.w, &windowed_.h);
        SDL_SetWindowBordered(window, SDL_FALSE);
        SDL_SetWindowPosition(window, display.x, display.y);
        SDL_SetWindowSize(window, display.w, display.h);
        SDL_RaiseWindow(window);
    } else if (fullscreen_) {
        // Reached when leaving fullscreen; turning it off in windowed mode moves nothing and still
        // returns true.
        SDL_SetWindowBordered(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window, windowed_.x, windowed_.y);
    }
    fullscreen_ = on;
    remember_client_size(window);
    return true;
}

void SdlWindow::show() {
    if (SDL_Window* window = the_window()) {
        SDL_ShowWindow(window);
    }
}

// SDL needs no registration; the flag makes translate send a RawInput event for relative motion.
void SdlWindow::register_raw_mouse() { raw_mouse_ = true; }

bool SdlWindow::is_foreground() const {
    SDL_Window* window = the_window();
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool SdlWindow::is_minimised() const {
    SDL_Window* window = the_window();
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
}

bool SdlWindow::cursor_over_client() const {
    SDL_Window* window = the_window();
    // The mouse position below is relative to the window with mouse focus, so it means nothing
    // here unless that is this window.
    if (window == nullptr || !on_main_thread() || SDL_GetMouseFocus() != window) {
        return false;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetMouseState(&x, &y); // relative to the window that has the mouse focus
    SDL_GetWindowSize(window, &w, &h);
    return x >= 0 && y >= 0 && x < w && y < h;
}

// Without a handler, events get the default handling. A handler that returns something other than
// Default for Close keeps the window open.
EventResult SdlWindow::deliver(const WindowEvent& event) {
    const EventResult result = handler_ != nullptr ? handler_(event) : EventResult::Default;
    if (event.message == WindowMessage::SetCursor && result == EventResult::Default) {
        SDL_ShowCursor(SDL_ENABLE); // the class cursor, as the default handling sets it
    }
    // The window is checked again because the handler may already have destroyed it.
    if (event.message == WindowMessage::Close && result == EventResult::Default && the_window() != nullptr) {
        WindowEvent destroy;
        destroy.message = WindowMessage::Destroy;
        // Sent while the window still exists, so the handler can use it one last time. The nested
        // call carries Destroy, not Close, so it goes no deeper.
        deliver(destroy);
        destroy_window();
    }
    return result;
}

void SdlWindow::translate(const SDL_Event& e) {
    WindowEvent event;
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        event.key = virtual_key_of(e.key.keysym.scancode);
        // Keys without a virtual-key code are dropped, so the handler does not see a key of 0.
        if (event.key == 0) {
            return;
        }
        event.message = e.type == SDL_KEYDOWN ? WindowMessage::KeyDown : WindowMessage::KeyUp;
        event.repeat = e.key.repeat != 0 || e.type == SDL_KEYUP; // Windows marks every key-up as "was down"
        deliver(event);
        return;
    case SDL_MOUSEWHEEL:
        event.message = WindowMessage::MouseWheel;
        // One step up gives 120. With a flipped direction SDL reports the opposite sign, so it is
        // negated back: -1 also gives 120.
        event.wheel_delta = (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y) * 120;
        deliver(event);
        return;
    case SDL_MOUSEMOTION:
        // Motion asks for the cursor first, so the handler can hide it or let deliver show it, and
        // then reports the movement as a separate event.
        event.message = WindowMessage::SetCursor;
        event.over_client = true;
        deliver(event);
        // A motion event with no relative movement produces no RawInput.
        if (raw_mouse_ && (e.motion.xrel != 0 || e.motion.yrel != 0)) {
            WindowEvent motion;
            motion.message = WindowMessage::RawInput;
            motion.dx = e.motion.xrel;
            motion.dy = e.motion.yrel;
            deliver(motion);
        }
        return;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: event.message = WindowMessage::Close; break;
        case SDL_WINDOWEVENT_MOVED: event.message = WindowMessage::Move; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (SDL_Window* window = the_window()) {
                // The stored size is refreshed before Size is delivered, so a handler that asks
                // for it gets the new one.
                remember_client_size(window);
            }
            event.message = WindowMessage::Size;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            event.message = WindowMessage::Activate;
            event.active = true;
            event.minimised = the_window() != nullptr && (SDL_GetWindowFlags(the_window()) & SDL_WINDOW_MINIMIZED);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST: event.message = WindowMessage::Activate; break;
        case SDL_WINDOWEVENT_ENTER:
            event.message = WindowMessage::SetCursor;
            event.over_client = true;
            break;
        default: return;
        }
        deliver(event);
        return;
    default: return;
    }
}

void SdlWindow::pump() {
    if (!on_main_thread() || the_window() == nullptr) {
        return;
    }
    SDL_Event e;
    // The window is tested before each poll, because handling a Close event may destroy it and the
    // remaining events then have no window to go to.
    while (the_window() != nullptr && SDL_PollEvent(&e) != 0) {
        translate(e);
    }
    // Draws what other threads have posted since the last pump; it does nothing if the loop ended
    // with the window destroyed.
    show_waiting_picture();
}

} // namespace mox::platform::sdl
