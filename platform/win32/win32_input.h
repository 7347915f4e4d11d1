#pragma once

#include "platform/input_state.h"

namespace mox::platform::win32 {

// GetAsyncKeyState, ClipCursor, SetCursor, GetCapture and the cursor position.
class Win32Input final : public InputState {
public:
    bool key_down(std::uint32_t vk) const override;
    std::optional<Rect> cursor_clip() const override;
    void clip_cursor(const Rect& rect) override;
    void release_cursor() override;
    void hide_cursor() override;
    bool mouse_capture_held() const override;
    void reset_cursor_position() override;
};

} // namespace mox::platform::win32
