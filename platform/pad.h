#pragma once

#include <cstdint>

namespace mox::platform {

// Buttons of PadState, as XInput numbers them.
namespace pad_bits {
inline constexpr std::uint16_t dpad_up = 0x0001;
inline constexpr std::uint16_t dpad_down = 0x0002;
inline constexpr std::uint16_t dpad_left = 0x0004;
inline constexpr std::uint16_t dpad_right = 0x0008;
inline constexpr std::uint16_t start = 0x0010;
inline constexpr std::uint16_t back = 0x0020;
inline constexpr std::uint16_t left_thumb = 0x0040;
inline constexpr std::uint16_t right_thumb = 0x0080;
inline constexpr std::uint16_t left_shoulder = 0x0100;
inline constexpr std::uint16_t right_shoulder = 0x0200;
inline constexpr std::uint16_t a = 0x1000;
inline constexpr std::uint16_t b = 0x2000;
inline constexpr std::uint16_t x = 0x4000;
inline constexpr std::uint16_t y = 0x8000;
} // namespace pad_bits

// One reading of a pad in the XInput layout: button bits, triggers 0..255, sticks -32768..32767 with positive Y up.
struct PadState {
    std::uint16_t buttons = 0;
    std::uint8_t left_trigger = 0;
    std::uint8_t right_trigger = 0;
    std::int16_t thumb_lx = 0;
    std::int16_t thumb_ly = 0;
    std::int16_t thumb_rx = 0;
    std::int16_t thumb_ry = 0;

    bool operator==(const PadState&) const = default;
};

// The player's pad (pad 0). Read on the main thread.
class Pad {
public:
    virtual ~Pad() = default;

    // Fills state from pad 0; false when there is no pad (nothing connected, or no pad library on this host).
    virtual bool read(PadState& state) = 0;
};

} // namespace mox::platform
