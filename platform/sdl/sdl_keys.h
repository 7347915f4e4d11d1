#pragma once

#include <SDL2/SDL.h>

#include <cstdint>

namespace mox::platform::sdl {

// The virtual-key code (Windows numbering) of a key, 0 for keys without one. Modifiers give their sided codes
// (left shift 0xA0, ...), as Windows' raw key state does.
std::uint32_t virtual_key_of(SDL_Scancode scancode);

// Whether the key with virtual-key code vk is down in SDL's keyboard state; the unsided modifiers (0x10 shift, 0x11
// control, 0x12 alt) are down when either side is.
bool virtual_key_down(const std::uint8_t* keyboard_state, std::uint32_t vk);

} // namespace mox::platform::sdl
