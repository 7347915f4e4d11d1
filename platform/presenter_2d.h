#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <string_view>

namespace mox::platform {

// Drawing a picture into the window's client area: a stretched blit of a BGRX picture, then the overlays. Callable
// from the GE worker thread; one drawing at a time, between begin and end.
class Presenter2D {
public:
    virtual ~Presenter2D() = default;

    // Opens the client area for drawing (the window's device context); false when there is no window.
    virtual bool begin() = 0;
    // The client area of the open drawing.
    virtual Rect client_rect() = 0;
    // Stretches width x height pixels (blue in bits 0-7, green 8-15, red 16-23, rows top-down) over the whole client
    // area with a smoothing filter.
    virtual void stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) = 0;
    virtual void fill_rect(const Rect& rect, Rgb colour) = 0;
    // Text of the given character height until end_text; drawn with a transparent background.
    virtual void begin_text(std::int32_t height) = 0;
    virtual void draw_text(std::int32_t x, std::int32_t y, std::string_view text, Rgb colour) = 0;
    virtual void end_text() = 0;
    // Closes the drawing and shows it.
    virtual void end() = 0;
};

} // namespace mox::platform
