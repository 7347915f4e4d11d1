/*
 * Answers key, mouse button and cursor queries from SDL's current state and keeps none of its own.
 * The window and the thread check come from the shared video state, so the cursor calls have no
 * effect until a window exists.
 */
#include "platform/sdl/sdl_input.h"

#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/sdl_video.h"
#include "platform/virtual_keys.h"

namespace mox::platform::sdl {

namespace {

std::uint32_t mouse_mask_of(std::uint32_t vk) {
    switch (vk) {
    case vk_left_button: return SDL_BUTTON_LMASK;
    case vk_right_button: return SDL_BUTTON_RMASK;
    case vk_middle_button: return SDL_BUTTON_MMASK;
    case vk_x_button1: return SDL_BUTTON_X1MASK;
    case vk_x_button2: return SDL_BUTTON_X2MASK;
    default: return 0;
    }
}

} // namespace

bool SdlInput::key_down(std::uint32_t vk) const {
    if (!on_main_thread()) {
        return false;
    }
    // Mouse buttons have virtual-key codes too, but SDL's keyboard array lacks them, so a nonzero
    // mask sends them to the mouse state.
    if (const std::uint32_t mask = mouse_mask_of(vk)) {
        return (SDL_GetMouseState(nullptr, nullptr) & mask) != 0;
    }
    return virtual_key_down(SDL_GetKeyboardState(nullptr), vk);
}

std::optional<Rect> SdlInput::cursor_clip() const {
    SDL_Window* window = video().window.load();
    if (window == nullptr) {
        return std::nullopt;
    }
    SDL_Rect r{};
    // With the grab on, the clip is the window's client area: position 100,50 and size 800x600
    // give 100,50,900,650. Without it, the bounds of display 0 are reported.
    if (SDL_GetWindowMouseGrab(window)) {
        SDL_GetWindowPosition(window, &r.x, &r.y);
        SDL_GetWindowSize(window, &r.w, &r.h);
    } else if (SDL_GetDisplayBounds(0, &r) != 0) {
        return std::nullopt;
    }
    return Rect{r.x, r.y, r.x + r.w, r.y + r.h};
}

void SdlInput::clip_cursor(const Rect&) {
    if (SDL_Window* window = video().window.load()) {
        SDL_SetWindowMouseGrab(window, SDL_TRUE);
    }
}

void SdlInput::release_cursor() {
    if (SDL_Window* window = video().window.load()) {
        SDL_SetWindowMouseGrab(window, SDL_FALSE);
    }
}

void SdlInput::hide_cursor() {
    if (video().window.load() != nullptr) {
        SDL_ShowCursor(SDL_DISABLE);
    }
}

} // namespace mox::platform::sdl
