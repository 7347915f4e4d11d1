/*
 * Turns the GE register words into the raster state of one draw and resolves its colour and depth
 * buffers to host pointers. The views are sized from strides, pixel size and the lower scissor
 * edge, so those fields are decoded before attach_buffer_views runs. A zero framebuffer stride
 * ends the decoding early with valid still false, which makes QuadShader decline the draw.
 */
#include "ge/raster_context.h"

namespace mox {

void attach_buffer_views(orvix::GuestMemory& memory, GeRasterContext& c) {
    // Rows count from the buffer's start, not from scissor_y0; a negative scissor_y1 still gives
    // one row.
    const std::uint64_t rows = static_cast<std::uint64_t>(c.scissor_y1 < 0 ? 0 : c.scissor_y1) + 1;
    c.host_framebuffer =
        memory.host_pointer(c.framebuffer_address, std::uint64_t{c.framebuffer_stride} * c.bytes_per_pixel * rows);
    c.host_depth = c.depth_stride != 0 ? memory.host_pointer(c.depth_address, rows * c.depth_stride * 2) : nullptr;
}

GeRasterContext make_raster_context(orvix::GuestMemory& memory, const GeRegisterFile& registers,
                                    const GeTextureLevel& texture) {
    const auto& r = registers.words;
    GeRasterContext c;
    // The mask drops the low two bits, so a register value of 3 also counts as stride 0.
    c.framebuffer_stride = r[0x9D] & 0x7FC;
    if (c.framebuffer_stride == 0) {
        c.texture = GeTextureLevel{};
        return c;
    }
    c.valid = true;
    c.pixel_format = r[0xD2] & 3;
    c.framebuffer_address = (r[0x9C] & 0x1FFFF0) | orvix::edram_base;
    c.bytes_per_pixel = c.pixel_format == 3 ? 4 : 2;
    c.scissor_x0 = static_cast<std::int32_t>(r[0xD4] & 0x3FF);
    c.scissor_y0 = static_cast<std::int32_t>((r[0xD4] >> 10) & 0x3FF);
    // Zero in the low 24 bits selects the full stride and 272 rows.
    if ((r[0xD5] & 0xFFFFFF) == 0) {
        c.scissor_x1 = static_cast<std::int32_t>(c.framebuffer_stride) - 1;
        c.scissor_y1 = 271;
    } else {
        c.scissor_x1 = static_cast<std::int32_t>(r[0xD5] & 0x3FF);
        c.scissor_y1 = static_cast<std::int32_t>((r[0xD5] >> 10) & 0x3FF);
    }
    // The shift keeps only the low byte of r[0xE9], as the mask's alpha byte.
    c.write_mask = (r[0xE9] << 24) | (r[0xE8] & 0xFFFFFF);
    c.depth_stride = r[0x9F] & 0x7FC;
    c.depth_address = (r[0x9E] & 0x1FFFF0) | orvix::edram_base;
    c.depth_function = r[0xDE] & 7;
    c.textured = (r[0x1E] & 1) != 0;
    c.clear_mode = (r[0xD3] & 1) != 0;
    c.clear_color_update = (r[0xD3] & 0x100) != 0;
    c.clear_alpha_update = (r[0xD3] & 0x200) != 0;
    c.clear_depth_update = (r[0xD3] & 0x400) != 0;
    c.depth_test_enabled = (r[0x23] & 1) != 0;
    // Inverted: a set bit turns depth writes off.
    c.depth_write_enabled = (r[0xE7] & 1) == 0;
    attach_buffer_views(memory, c);
    c.texture = texture;
    c.blend_enabled = (r[0x21] & 1) != 0;
    c.blend_equation = (r[0xDF] >> 8) & 7;
    // For example, 0x32 gives source 2, destination 3 and equation 0, the blend QuadShader
    // accepts.
    c.source_factor = r[0xDF] & 0xF;
    c.destination_factor = (r[0xDF] >> 4) & 0xF;
    c.fixed_a = r[0xE0] | 0xFF000000u;
    c.fixed_b = r[0xE1] | 0xFF000000u;
    c.alpha_test_enabled = (r[0x22] & 1) != 0;
    c.alpha_function = r[0xDB] & 7;
    c.alpha_mask = (r[0xDB] >> 16) & 0xFF;
    c.alpha_reference = (r[0xDB] >> 8) & 0xFF;
    c.texture_function = r[0xC9] & 7;
    c.environment_color = r[0xCA] | 0xFF000000u;
    c.texture_alpha = (r[0xC9] & 0x100) != 0;
    c.color_doubling = (r[0xC9] & 0x10000) != 0;
    return c;
}

} // namespace mox
