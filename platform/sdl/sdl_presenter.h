#pragma once

#include "platform/presenter_2d.h"
#include "platform/sdl/sdl_video.h"

namespace mox::platform::sdl {

// The 2D present on SDL2. SDL's window and renderer belong to the main thread, so a drawing is collected into a
// picture (the blit's pixels and the rectangles) and handed over: drawn at once when the main thread presents, else
// at the main thread's next pump. Text is drawn in the overlays' bitmap font, as rectangles of its set pixels.
class SdlPresenter final : public Presenter2D {
public:
    bool begin() override;
    Rect client_rect() override;
    void stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) override;
    void fill_rect(const Rect& rect, Rgb colour) override;
    void begin_text(std::int32_t height) override;
    void draw_text(std::int32_t x, std::int32_t y, std::string_view text, Rgb colour) override;
    void end_text() override {}
    void end() override;

private:
    Picture picture_;
    bool open_ = false;
    std::int32_t text_scale_ = 1;  // font pixels per glyph pixel
    std::int32_t text_offset_ = 0; // from the top of a line to the top of its glyphs
};

} // namespace mox::platform::sdl
