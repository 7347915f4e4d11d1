#pragma once

#include "platform/presenter_2d.h"

#include <windows.h>

namespace mox::platform::win32 {

// GDI on the main window's device context: StretchDIBits with HALFTONE, solid brushes, "Segoe UI" text.
class Win32Presenter final : public Presenter2D {
public:
    bool begin() override;
    Rect client_rect() override;
    void stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) override;
    void fill_rect(const Rect& rect, Rgb colour) override;
    void begin_text(std::int32_t height) override;
    void draw_text(std::int32_t x, std::int32_t y, std::string_view text, Rgb colour) override;
    void end_text() override;
    void end() override;

private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    HGDIOBJ previous_font_ = nullptr;
};

} // namespace mox::platform::win32
