#pragma once

#include "platform/geometry.h"

#include <cstdint>
#include <optional>

namespace mox::platform {

// The host's keyboard and cursor, asked for by virtual-key code (Windows numbering on every host).
class InputState {
public:
    virtual ~InputState() = default;

    // The key is down now.
    virtual bool key_down(std::uint32_t vk) const = 0;
    // The rectangle the cursor is confined to (the whole screen when it is free); nothing when it cannot be read.
    virtual std::optional<Rect> cursor_clip() const = 0;
    // Confines the cursor to a rectangle in screen coordinates, or frees it.
    virtual void clip_cursor(const Rect& rect) = 0;
    virtual void release_cursor() = 0;
    // Hides the cursor while it is over the client area (until the next cursor message).
    virtual void hide_cursor() = 0;
    // Some window of this thread holds the mouse capture (as during a drag of the title bar).
    virtual bool mouse_capture_held() const = 0;
    // Puts the cursor where it is, so that a clip just set or released takes hold at once.
    virtual void reset_cursor_position() = 0;
};

} // namespace mox::platform
