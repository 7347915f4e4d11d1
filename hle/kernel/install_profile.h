#pragma once

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// Turns a freshly loaded runtime into a PSP ready to boot: resets the kernel state, creates the boot thread
// "module_start" (its stack at 0x09FF0000, sp and k0 at 0x09FFFF00), installs the time-slice tick, registers the
// pseudo-returns at guest 0 and 4 and every HLE handler. image_end is the first free guest address above the image.
// Throws Error when guest RAM cannot hold the boot stack.
void install_profile(orvix::Runtime& rt, std::uint32_t image_end);

// The boot thread's stack and its initial sp.
inline constexpr std::uint32_t boot_stack_bottom = 0x09FF0000;
inline constexpr std::uint32_t boot_stack_top = 0x0A000000;
inline constexpr std::uint32_t boot_initial_sp = 0x09FFFF00;

} // namespace mox
