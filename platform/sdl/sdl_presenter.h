#pragma once

#include "platform/presenter_2d.h"
#include "platform/sdl/sdl_video.h"

namespace mox::platform::sdl {

// The 2D present on SDL2. SDL's window and renderer belong to the main thread, so a drawing is collected into a
// picture (the blit's pixels and the rectangles) and handed over: drawn at once when the main thread presents, else
// at the main thread's next pump. Text needs the bitmap font; until it exists nothing is drawn for it.
class SdlPresenter final : public Presenter2D {
public:
    bool begin() override;
    Rect client_rect() override;
    void stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) override;
    void fill_rect(const Rect& rect, Rgb colour) override;
    void begin_text(std::int32_t) override {}
    void draw_text(std::int32_t, std::int32_t, std::string_view, Rgb) override {}
    void end_text() override {}
    void end() override;

private:
    Picture picture_;
    bool open_ = false;
};

} // namespace mox::platform::sdl
