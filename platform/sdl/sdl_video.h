#pragma once

// What the SDL services share: the video subsystem, the one window and its renderer, all made and used on the main
// thread (the thread that first asked for video), and the picture hand-off from a presenting thread to it.

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace mox::platform::sdl {

struct SdlVideo {
    bool tried = false; // video was asked for once; it is not retried
    bool ready = false;
    std::thread::id main_thread;
    std::atomic<SDL_Window*> window{nullptr};
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::uint32_t texture_width = 0;
    std::uint32_t texture_height = 0;
    std::atomic<std::int32_t> client_width{0}; // kept by the main thread for presenters on other threads
    std::atomic<std::int32_t> client_height{0};
};

SdlVideo& video();

// Starts SDL's video on the calling thread, which becomes the main thread; false when there is no display (no
// DISPLAY or WAYLAND_DISPLAY, a failed start, or only SDL's offscreen or dummy driver).
bool start_video();

bool on_main_thread();

// One picture for the window: the stretched blit and the rectangles drawn over it, in client coordinates.
struct PictureFill {
    SDL_Rect rect;
    std::uint8_t red, green, blue;
};
struct Picture {
    std::vector<std::uint32_t> pixels; // BGRX, rows top-down
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<PictureFill> fills;
    bool blitted = false;
};

// The hand-off: a presenting thread swaps its finished picture in; the main thread swaps it out and shows it.
class PictureMailbox {
public:
    void post(Picture& picture); // swaps picture with the waiting slot (which may hold an older, unshown picture)
    bool take(Picture& picture); // swaps the waiting picture out; false when none waits

private:
    std::mutex mutex_;
    Picture waiting_;
    bool full_ = false;
};

PictureMailbox& mailbox();

// Shows the waiting picture, if any, in the window (main thread): upload, stretch over the client area, fills,
// present.
void show_waiting_picture();

// Destroys the window and its renderer (main thread).
void destroy_window();

} // namespace mox::platform::sdl
