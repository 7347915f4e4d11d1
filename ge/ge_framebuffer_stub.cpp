// The GE register file is not built yet: the render target is that of a zero register file.
#include "ge/ge_framebuffer.h"

namespace mox {

namespace {
constexpr std::uint32_t framebuffer_register = 0;       // register 0x9C of a zero file
constexpr std::uint32_t framebuffer_width_register = 0; // register 0x9D
} // namespace

std::atomic<bool> list_ran_this_frame{false};

std::uint32_t ge_framebuffer_address() { return (framebuffer_register & 0x1FFFF0) | 0x04000000; }

std::uint32_t ge_framebuffer_stride() { return framebuffer_width_register & 0x7FC; }

} // namespace mox
