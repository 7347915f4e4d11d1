/*
 * Holds the video state the SDL services share and draws finished pictures into the window. The
 * first start_video call fixes the main thread and decides for good whether there is a display. A
 * presenter posts a picture to the mailbox, and show_waiting_picture takes it on the main thread
 * and renders it. The mailbox has one place, so a newer picture replaces one not yet shown.
 */
#include "platform/sdl/sdl_video.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace mox::platform::sdl {

SdlVideo& video() {
    static SdlVideo v;
    return v;
}

bool start_video() {
    SdlVideo& v = video();
    if (v.tried) {
        return v.ready;
    }
    // Set ahead of the checks, so a failure is final too: later calls get the stored answer and do
    // not change the main thread.
    v.tried = true;
    v.main_thread = std::this_thread::get_id();
    // Without a display server SDL falls back to drivers that draw nowhere; asking for one explicitly is the user's
    // choice, and those two still count as no display.
    if (std::getenv("SDL_VIDEODRIVER") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        return false;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
        // SDL did start, but on a driver that shows nothing, so the subsystem is stopped again
        // before reporting no display.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    v.ready = true;
    return true;
}

// False on each thread until video has started, so a caller that checks this first makes no SDL
// call without a display.
bool on_main_thread() {
    const SdlVideo& v = video();
    return v.ready && std::this_thread::get_id() == v.main_thread;
}

void PictureMailbox::post(Picture& picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A swap under the lock keeps the wait short whatever the picture's size, and gives the
    // presenter back buffers it can reuse.
    std::swap(waiting_, picture);
    full_ = true;
}

bool PictureMailbox::take(Picture& picture) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!full_) {
        return false;
    }
    std::swap(waiting_, picture);
    full_ = false;
    return true;
}

PictureMailbox& mailbox() {
    static PictureMailbox m;
    return m;
}

void show_waiting_picture() {
    SdlVideo& v = video();
    static Picture picture; // the main thread's; swapped with the waiting one, so no copy and no allocation
    // The window and renderer are tested before take, so a picture stays waiting while there is
    // nothing to draw on.
    if (v.window.load() == nullptr || v.renderer == nullptr || !mailbox().take(picture)) {
        return;
    }
    if (picture.blitted && picture.width > 0 && picture.height > 0) {
        // The texture is kept between pictures and remade when the blit's size changes.
        if (v.texture == nullptr || v.texture_width != picture.width || v.texture_height != picture.height) {
            if (v.texture != nullptr) {
                SDL_DestroyTexture(v.texture);
            }
            // RGB888 in SDL is 32 bits a pixel with the top byte unused, which on a little-endian
            // machine is the BGRX order of the pixels.
            v.texture = SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                          static_cast<int>(picture.width), static_cast<int>(picture.height));
            v.texture_width = v.texture != nullptr ? picture.width : 0;
            v.texture_height = v.texture != nullptr ? picture.height : 0;
        }
        if (v.texture != nullptr) {
            // The pitch is in bytes, 4 a pixel: a width of 640 gives 2560.
            SDL_UpdateTexture(v.texture, nullptr, picture.pixels.data(), static_cast<int>(picture.width * 4));
            SDL_RenderCopy(v.renderer, v.texture, nullptr, nullptr); // the whole client area
        }
    }
    for (const PictureFill& f : picture.fills) {
        SDL_SetRenderDrawColor(v.renderer, f.red, f.green, f.blue, 255);
        SDL_RenderFillRect(v.renderer, &f.rect);
    }
    SDL_RenderPresent(v.renderer);
}

// Goes from dependent to owner: texture, renderer, window. Null checks make a repeated call
// harmless, and the zeroed sizes tell presenters there is no client area.
void destroy_window() {
    SdlVideo& v = video();
    if (v.texture != nullptr) {
        SDL_DestroyTexture(v.texture);
        v.texture = nullptr;
        v.texture_width = 0;
        v.texture_height = 0;
    }
    if (v.renderer != nullptr) {
        SDL_DestroyRenderer(v.renderer);
        v.renderer = nullptr;
    }
    if (SDL_Window* window = v.window.exchange(nullptr)) {
        SDL_DestroyWindow(window);
    }
    v.client_width.store(0);
    v.client_height.store(0);
}

} // namespace mox::platform::sdl
