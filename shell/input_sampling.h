#pragma once

#include "shell/bindings.h"

#include <cstdint>

namespace mox {

// PSP pad button bits.
namespace psp_button {
inline constexpr std::uint32_t select = 0x0001;
inline constexpr std::uint32_t start = 0x0008;
inline constexpr std::uint32_t up = 0x0010;
inline constexpr std::uint32_t right = 0x0020;
inline constexpr std::uint32_t down = 0x0040;
inline constexpr std::uint32_t left = 0x0080;
inline constexpr std::uint32_t ltrigger = 0x0100;
inline constexpr std::uint32_t rtrigger = 0x0200;
inline constexpr std::uint32_t triangle = 0x1000;
inline constexpr std::uint32_t circle = 0x2000;
inline constexpr std::uint32_t cross = 0x4000;
inline constexpr std::uint32_t square = 0x8000;
} // namespace psp_button

// One host pad sample: the PSP buttons and analog stick for sceCtrl, the camera stick and the held flags for the
// game hooks.
struct InputSample {
    std::uint32_t buttons = 0;
    std::uint8_t analog_x = 128; // 128 centre, 0 full left, 255 full right
    std::uint8_t analog_y = 128; // 128 centre, small up, large down
    std::int32_t camera_x = 0;   // -127..127, positive right
    std::int32_t camera_y = 0;   // -127..127, positive up unless Controls.InvertCameraY
    bool forward_held = false;
    bool back_held = false;

    bool operator==(const InputSample&) const = default;
};

// Keyboard, mouse and pad as one PSP pad state, through the bindings; a fresh sample at most every 4 ms (calls in
// between get the last one), a neutral one while the settings panel is open. Also decides the mouse capture and
// feeds the mouse-look hooks. Main thread.
InputSample sample_input();

// sample_input with the settings panel's state given.
InputSample sample_input(bool overlay_open);

// Any key bound to action is down; mouse-button keys count only with the cursor over the client area, wheel
// directions never.
bool binding_pressed(const ControlBindings& bindings, GameAction action, bool cursor_in_client);

// The state of a process that has not sampled yet: no cached sample, no wheel hold, the mouse not captured (tests
// start from it).
void reset_input_sampling_state();

} // namespace mox
