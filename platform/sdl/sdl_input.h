#pragma once

#include "platform/input_state.h"

namespace mox::platform::sdl {

// Key and cursor state on SDL2: keys from SDL's keyboard state (updated by the window's pump), mouse buttons from
// its mouse state; the cursor clip is SDL's mouse grab, which confines the cursor to the window at once. The window
// manager, not the program, moves a window by its title bar, so no capture is ever seen.
class SdlInput final : public InputState {
public:
    bool key_down(std::uint32_t vk) const override;
    std::optional<Rect> cursor_clip() const override;
    void clip_cursor(const Rect& rect) override;
    void release_cursor() override;
    void hide_cursor() override;
    bool mouse_capture_held() const override { return false; }
    void reset_cursor_position() override {}
};

} // namespace mox::platform::sdl
