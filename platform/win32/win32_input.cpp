/*
 * Answers key, cursor and capture queries straight from Win32 and keeps no state of its own, so
 * each call reflects the system at that moment.
 */
#include "platform/win32/win32_input.h"

#include <windows.h>

namespace mox::platform::win32 {

// The top bit means down now; the low bit, a press since an earlier call, is masked out.
bool Win32Input::key_down(std::uint32_t vk) const { return (GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

std::optional<Rect> Win32Input::cursor_clip() const {
    RECT r;
    if (!GetClipCursor(&r)) {
        return std::nullopt;
    }
    return Rect{r.left, r.top, r.right, r.bottom};
}

void Win32Input::clip_cursor(const Rect& rect) {
    const RECT r{rect.left, rect.top, rect.right, rect.bottom};
    ClipCursor(&r);
}

void Win32Input::release_cursor() { ClipCursor(nullptr); }

// Lasts only until something sets a cursor shape again.
void Win32Input::hide_cursor() { SetCursor(nullptr); }

bool Win32Input::mouse_capture_held() const { return GetCapture() != nullptr; }

void Win32Input::reset_cursor_position() {
    POINT p;
    if (GetCursorPos(&p)) {
        SetCursorPos(p.x, p.y);
    }
}

} // namespace mox::platform::win32
