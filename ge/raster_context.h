#pragma once

// The software raster state of one draw, read from the GE registers once per draw.

#include "ge/ge_registers.h"
#include "ge/texture_level.h"
#include "runtime/guest_memory.h"

#include <cstdint>

namespace mox {

struct GeRasterContext {
    std::uint32_t pixel_format = 0;        // 0 565, 1 5551, 2 4444, 3 8888
    std::uint32_t framebuffer_stride = 0;  // pixels per row
    std::uint32_t framebuffer_address = 0; // guest address
    std::uint32_t bytes_per_pixel = 0;
    std::int32_t scissor_x0 = 0, scissor_y0 = 0;
    std::int32_t scissor_x1 = 0, scissor_y1 = 0; // inclusive
    std::uint32_t write_mask = 0;                // a set bit keeps the old pixel's bit
    std::uint32_t depth_stride = 0;              // 0: no depth buffer
    std::uint32_t depth_address = 0;
    std::uint32_t depth_function = 0;
    bool textured = false;
    bool clear_mode = false;
    bool clear_color_update = false, clear_alpha_update = false, clear_depth_update = false;
    bool depth_test_enabled = false;
    bool depth_write_enabled = false;
    bool valid = false;
    std::uint8_t* host_framebuffer = nullptr; // stride x bytes per pixel x (scissor y1 + 1) bytes, or null
    std::uint8_t* host_depth = nullptr;       // (scissor y1 + 1) x depth stride x 2 bytes, or null
    GeTextureLevel texture;
    bool blend_enabled = false;
    std::uint32_t blend_equation = 0;
    std::uint32_t source_factor = 0, destination_factor = 0;
    std::uint32_t fixed_a = 0, fixed_b = 0; // alpha 0xFF
    bool alpha_test_enabled = false;
    std::uint32_t alpha_function = 0;
    std::uint32_t alpha_mask = 0;
    std::uint32_t alpha_reference = 0;
    std::uint32_t texture_function = 0;
    std::uint32_t environment_color = 0; // alpha 0xFF
    bool texture_alpha = false;
    bool color_doubling = false;
};

// Sets the host views of the colour and depth buffers (rows 0 to scissor y1), each null when its range is not wholly
// in guest memory.
void attach_buffer_views(orvix::GuestMemory& memory, GeRasterContext& context);

// The context of a draw with the registers as they stand and the given texture level, with host views of the
// colour and depth buffers where their ranges lie wholly in guest memory. A framebuffer stride of 0 gives an all-zero
// context.
GeRasterContext make_raster_context(orvix::GuestMemory& memory, const GeRegisterFile& registers,
                                    const GeTextureLevel& texture);

} // namespace mox
