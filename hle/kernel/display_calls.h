#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// The sceDisplay calls. They keep the display state that the vertical-blank wait hands to the present step and
// never touch the window or the renderer themselves.

// a0 mode (only 0), a1 width 1..480, a2 height 1..272.
void sceDisplaySetMode(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 buffer address (0, or 4 bytes of guest memory), a1 buffer width (not checked), a2 pixel format 0..3, a3 sync
// mode 0..1.
void sceDisplaySetFrameBuf(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// 1 during the first 3,336 us of every 16,683 us of guest time.
void sceDisplayIsVblank(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// The low 32 bits of the vertical-blank count.
void sceDisplayGetVcount(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// sceDisplayWaitVblank and sceDisplayWaitVblankStart: the vertical-blank wait.
void sceDisplayWaitVblank(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

inline constexpr std::uint32_t error_invalid_value = 0x80000107;
inline constexpr std::uint32_t error_invalid_framebuffer = 0x800200D3;
inline constexpr std::uint64_t vblank_window_us = 3336;

} // namespace mox
