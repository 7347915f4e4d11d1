/*
 * Carries one rasterised pixel from its interpolated values to the framebuffer. shade_pixel runs
 * the stages and drops the pixel at the first one that fails; depth_test and write_destination
 * touch the buffers. Both use a host pointer from the context when there is one and range-checked
 * guest memory otherwise. Colours travel between the stages with eight bits per channel, red in
 * the low byte, and become 16-bit only at the final write.
 */
#include "ge/pixel_pipeline.h"

#include "ge/color_combine.h"
#include "ge/host_bytes.h"
#include "ge/rgb16.h"
#include "ge/texture_sample.h"


namespace mox {

namespace {

// The 16-bit result of writing color over the old pixel under mask.
std::uint32_t merge16(std::uint32_t old, std::uint32_t format, std::uint32_t color, std::uint32_t mask) {
    const std::uint32_t expanded = expand_rgb16(old, format);
    std::uint32_t merged = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t byte = 0xFFu << (8 * k);
        // A mask of 0x00000100 takes green from the old pixel and the other three channels from
        // color.
        merged |= ((mask & byte) != 0 ? expanded : color) & byte;
    }
    return pack_rgb16(merged, format);
}

} // namespace

bool alpha_test_passes(const GeRasterContext& context, std::uint32_t color) {
    // Bits cleared in alpha_mask take no part: with a mask of 0xF0, alpha 0x8F equals reference
    // 0x80.
    return compare_by_function(context.alpha_function, (color >> 24) & context.alpha_mask,
                   context.alpha_reference & context.alpha_mask);
}

bool depth_test(orvix::GuestMemory& memory, const GeRasterContext& context, std::int32_t x, std::int32_t y,
                std::uint32_t z16, bool force_write) {
    // Without a depth stride there is nothing to compare or store, so the pixel passes, even under
    // force_write.
    if (context.depth_stride == 0) {
        return true;
    }
    // The product is formed in 64 bits so that a large row cannot wrap. x and y must not be
    // negative; shade_pixel makes sure of that with pixel_in_scissor. At stride 512, pixel (3, 2)
    // has index 1027 and byte offset 2054.
    const std::uint64_t index = static_cast<std::uint64_t>(y) * context.depth_stride + static_cast<std::uint32_t>(x);
    // The host view covers the rows up to the scissor's bottom at the depth stride; a column at or past that stride
    // goes through the checked accessors.
    std::uint8_t* host = nullptr;
    std::uint32_t address = 0;
    if (context.host_depth != nullptr && static_cast<std::uint32_t>(x) < context.depth_stride) {
        host = context.host_depth + index * 2;
    } else {
        const std::uint64_t a = context.depth_address + index * 2;
        if (a > 0xFFFFFFFFu || !memory.is_valid_range(static_cast<std::uint32_t>(a), 2)) {
            // A depth address outside guest memory passes without a store, so the colour can still
            // be drawn.
            return true;
        }
        address = static_cast<std::uint32_t>(a);
    }
    const auto store = [&] {
        if (host != nullptr) {
            store16(host, z16);
        } else {
            memory.write16(address, z16);
        }
    };
    // This comes before the comparison and ignores depth_write_enabled, as a depth clear needs.
    if (force_write) {
        store();
        return true;
    }
    if (context.depth_test_enabled) {
        const std::uint32_t stored = host != nullptr ? load16(host) : memory.read16(address);
        // The new depth is the left operand: function 6 passes when z16 is greater than the stored
        // value.
        if (!compare_by_function(context.depth_function, z16, stored)) {
            return false;
        }
    }
    if (context.depth_write_enabled) {
        store();
    }
    return true;
}

void write_destination(orvix::GuestMemory& memory, const GeRasterContext& context, std::int32_t x, std::int32_t y,
                       std::uint32_t color, GeRasterStats& stats) {
    const std::uint64_t offset =
        (static_cast<std::uint64_t>(y) * context.framebuffer_stride + static_cast<std::uint32_t>(x)) *
        context.bytes_per_pixel;
    const std::uint32_t format = context.pixel_format;
    std::uint8_t* host = context.host_framebuffer != nullptr ? context.host_framebuffer + offset : nullptr;
    std::uint32_t address = 0;
    std::uint32_t destination;
    if (host != nullptr) {
        // The old pixel is widened to 32 bits whatever its format, so the clear and blend steps
        // below handle a single layout.
        destination = format == 3 ? load32(host) : expand_rgb16(load16(host), format);
    } else {
        const std::uint64_t a = context.framebuffer_address + offset;
        if (a > 0xFFFFFFFFu || !memory.is_valid_range(static_cast<std::uint32_t>(a), context.bytes_per_pixel)) {
            return;
        }
        address = static_cast<std::uint32_t>(a);
        destination = format == 3 ? memory.read32(address) : expand_rgb16(memory.read16(address), format);
    }
    std::uint32_t written;
    std::uint32_t mask;
    if (context.clear_mode) {
        // A channel group that is not being cleared is written back from the destination. With
        // only alpha updated, color 0x80FFFFFF over 0x40112233 gives 0x80112233. The mask is then
        // 0, so the context's write mask has no effect on a clear.
        written = ((context.clear_color_update ? color : destination) & 0x00FFFFFFu) |
                  ((context.clear_alpha_update ? color : destination) & 0xFF000000u);
        mask = 0;
    } else {
        written = blend_pixel(color, destination, context);
        mask = context.write_mask;
    }
    if (host != nullptr) {
        write_pixel_host(host, format, written, mask);
    } else {
        write_pixel(memory, address, format, written, mask);
    }
    ++stats.pixels_written;
}

void shade_pixel(orvix::GuestMemory& memory, const GeRasterContext& context, std::int32_t x, std::int32_t y, float z,
                 float u, float v, std::uint32_t color, GeRasterStats& stats, bool depth_done) {
    if (!depth_done) {
        if (!pixel_in_scissor(context, x, y)) {
            return;
        }
        ++stats.pixels_tested;
    }
    const std::uint32_t z16 = depth16(z);
    // Depth goes first when no alpha test can reject the pixel, which saves the texture sample for
    // hidden pixels. With an alpha test it has to wait, because depth_test also stores: a pixel
    // rejected by its alpha would otherwise leave its depth behind.
    const bool early = !depth_done && (context.clear_mode || !context.alpha_test_enabled);
    if (early && !depth_test(memory, context, x, y, z16, context.clear_mode && context.clear_depth_update)) {
        return;
    }
    if (context.textured && !context.clear_mode) {
        color = apply_texture_function(color, sample_texture(memory, context.texture, u, v), context);
    }
    if (!context.clear_mode && context.alpha_test_enabled && !alpha_test_passes(context, color)) {
        return;
    }
    // Only pixels that went through the alpha test get here without a depth decision. They are
    // never clears, hence no forced write.
    if (!early && !depth_done && !depth_test(memory, context, x, y, z16, false)) {
        return;
    }
    write_destination(memory, context, x, y, color, stats);
}

std::uint32_t pack_rgb16(std::uint32_t c, std::uint32_t format) {
    const std::uint32_t r = c & 0xFF;
    const std::uint32_t g = (c >> 8) & 0xFF;
    const std::uint32_t b = (c >> 16) & 0xFF;
    const std::uint32_t a = c >> 24;
    switch (format) {
    // Color 0x00FF8040 has red 0x40, green 0x80 and blue 0xFF, which become 8, 32 and 31 and pack
    // to 0xFC08. Alpha is dropped.
    case 0: return (r >> 3) | ((g >> 2) << 5) | ((b >> 3) << 11);
    // The single alpha bit is set from 0x80 upwards.
    case 1: return (r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10) | ((a >> 7) << 15);
    default: return (r >> 4) | ((g >> 4) << 4) | ((b >> 4) << 8) | ((a >> 4) << 12);
    }
}

void write_pixel_host(std::uint8_t* pointer, std::uint32_t format, std::uint32_t color, std::uint32_t mask) {
    if (format == 3) {
        // A mask of 0xFF000000 keeps the old alpha and replaces the three colour channels. Format
        // 3 reads and writes four bytes at the pointer, the others two.
        store32(pointer, (load32(pointer) & mask) | (color & ~mask));
    } else {
        store16(pointer, merge16(load16(pointer), format, color, mask));
    }
}

void write_pixel(orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format, std::uint32_t color,
                 std::uint32_t mask) {
    if (format == 3) {
        // The address must already be known to be valid for the pixel's size; write_destination
        // checks the range before it calls.
        memory.write32(address, (memory.read32(address) & mask) | (color & ~mask));
    } else {
        memory.write16(address, merge16(memory.read16(address), format, color, mask));
    }
}

} // namespace mox
