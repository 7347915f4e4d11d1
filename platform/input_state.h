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
};

} // namespace mox::platform
