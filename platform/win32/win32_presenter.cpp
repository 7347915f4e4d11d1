/*
 * Draws on the main window with GDI between begin and end, which take and release the device
 * context that the drawing calls share. Text needs an inner pair: begin_text selects a font,
 * draw_text uses it, and end_text restores the old one. Drawing is valid only after begin has
 * returned true.
 */
#include "platform/win32/win32_presenter.h"

#include "platform/win32/win32_window.h"

namespace mox::platform::win32 {

bool Win32Presenter::begin() {
    window_ = the_window().hwnd();
    dc_ = window_ != nullptr ? GetDC(window_) : nullptr;
    return dc_ != nullptr;
}

Rect Win32Presenter::client_rect() {
    RECT r{};
    GetClientRect(window_, &r);
    return Rect{r.left, r.top, r.right, r.bottom};
}

void Win32Presenter::stretch_bgrx(const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height) {
    const Rect client = client_rect();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER); // 40
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    // A negative height marks the first row in memory as the top one; a positive height would show
    // the picture upside down.
    info.bmiHeader.biHeight = -static_cast<LONG>(height); // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc_, HALFTONE);
    // HALFTONE stretching requires the brush origin to be set again after the mode is chosen, or
    // the brush pattern can be misaligned.
    SetBrushOrgEx(dc_, 0, 0, nullptr);
    StretchDIBits(dc_, 0, 0, client.width(), client.height(), 0, 0, static_cast<int>(width), static_cast<int>(height),
                  pixels, &info, DIB_RGB_COLORS, SRCCOPY);
}

void Win32Presenter::fill_rect(const Rect& rect, Rgb colour) {
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    HBRUSH brush = CreateSolidBrush(RGB(colour.red, colour.green, colour.blue));
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
}

void Win32Presenter::begin_text(std::int32_t height) {
    // The negative height asks for that character height, without the internal leading a positive
    // cell height would include.
    font_ = CreateFontW(-height, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Segoe UI");
    previous_font_ = SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
}

void Win32Presenter::draw_text(std::int32_t x, std::int32_t y, std::string_view text, Rgb colour) {
    SetTextColor(dc_, RGB(colour.red, colour.green, colour.blue));
    TextOutA(dc_, x, y, text.data(), static_cast<int>(text.size()));
}

void Win32Presenter::end_text() {
    // The old font goes back first, because a font must not be deleted while it is selected into a
    // device context.
    SelectObject(dc_, previous_font_);
    DeleteObject(font_);
    font_ = nullptr;
    previous_font_ = nullptr;
}

void Win32Presenter::end() {
    // Does nothing to the context when begin failed, so end may follow either outcome.
    if (dc_ != nullptr) {
        ReleaseDC(window_, dc_);
    }
    dc_ = nullptr;
    window_ = nullptr;
}

} // namespace mox::platform::win32
