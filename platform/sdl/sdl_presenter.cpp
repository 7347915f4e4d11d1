#include "platform/sdl/sdl_presenter.h"

#include <cstring>

namespace mox::platform::sdl {

bool SdlPresenter::begin() {
    open_ = video().window.load() != nullptr;
    picture_.fills.clear();
    picture_.blitted = false;
    return open_;
}

Rect SdlPresenter::client_rect() { return Rect{0, 0, video().client_width.load(), video().client_height.load()}; }

void SdlPresenter::stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) {
    if (!open_) {
        return;
    }
    const std::size_t count = std::size_t{width} * height;
    picture_.pixels.resize(count); // the capacity stays: a steady size allocates nothing
    std::memcpy(picture_.pixels.data(), pixels, count * sizeof(std::uint32_t));
    picture_.width = width;
    picture_.height = height;
    picture_.blitted = true;
}

void SdlPresenter::fill_rect(const Rect& rect, Rgb colour) {
    if (open_ && rect.width() > 0 && rect.height() > 0) {
        picture_.fills.push_back(
            {SDL_Rect{rect.left, rect.top, rect.width(), rect.height()}, colour.red, colour.green, colour.blue});
    }
}

void SdlPresenter::end() {
    if (!open_) {
        return;
    }
    open_ = false;
    mailbox().post(picture_);
    if (on_main_thread()) {
        show_waiting_picture();
    }
}

} // namespace mox::platform::sdl
