#pragma once

#include "platform/input_state.h"

namespace mox::platform::win32 {

// GetAsyncKeyState, ClipCursor and SetCursor.
class Win32Input final : public InputState {
public:
    bool key_down(std::uint32_t vk) const override;
    std::optional<Rect> cursor_clip() const override;
    void clip_cursor(const Rect& rect) override;
    void release_cursor() override;
    void hide_cursor() override;
};

} // namespace mox::platform::win32
