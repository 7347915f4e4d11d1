#pragma once

// The raster context of the calling thread's next software draw: rebuilt only when one of the registers it is made
// from changed, with its texture level and host views set for every draw.

#include "ge/ge_registers.h"
#include "ge/raster_context.h"
#include "runtime/guest_memory.h"

#include <array>
#include <cstdint>

namespace mox {

// The registers make_raster_context reads.
inline constexpr std::array<std::uint8_t, 22> raster_context_registers = {
    0x9D, 0xD2, 0x9C, 0xD4, 0xD5, 0xD3, 0x1E, 0xE8, 0xE9, 0x9F, 0x9E,
    0x23, 0xDE, 0xE7, 0xDF, 0x21, 0xE0, 0xE1, 0xDB, 0x22, 0xC9, 0xCA};

// The thread's context for a draw with these registers (valid until the thread's next call), with the scissor as the
// registers give it even when the previous draw moved it. When it is valid and textured, its texture is the constant
// level with its host views.
GeRasterContext& draw_raster_context(orvix::GuestMemory& memory, const GeRegisterFile& registers);

// How many times the calling thread rebuilt its context.
std::uint64_t draw_raster_context_builds();

} // namespace mox
