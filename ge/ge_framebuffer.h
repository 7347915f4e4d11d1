#pragma once

#include <atomic>
#include <cstdint>

namespace mox {

// The GE's current render target, read by the present step on the thread that runs GE work: its address,
// (register 0x9C & 0x1FFFF0) | 0x04000000, and its width in pixels, register 0x9D & 0x7FC.
std::uint32_t ge_framebuffer_address();
std::uint32_t ge_framebuffer_stride();

// A display list ran since the renderer's frame last ended; set by the list path, cleared by the present step.
extern std::atomic<bool> list_ran_this_frame;

} // namespace mox
