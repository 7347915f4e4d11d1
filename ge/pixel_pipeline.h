#pragma once

// The fate of one pixel of the software rasteriser: scissor, depth test, texturing, alpha test, blending and the
// masked write into the guest framebuffer.

#include "ge/ge_raster_stats.h"
#include "ge/raster_context.h"
#include "runtime/guest_memory.h"

#include <cstdint>

namespace mox {

// Shades pixel (x, y) with depth z, texel coordinates (u, v) and the interpolated colour. depth_done: the caller
// already made the scissor and depth decisions (and counted the pixel as tested).
void shade_pixel(orvix::GuestMemory& memory, const GeRasterContext& context, std::int32_t x, std::int32_t y, float z,
                 float u, float v, std::uint32_t color, GeRasterStats& stats, bool depth_done);

// The depth test of (x, y) against z16, storing it on a pass when depth writes are on (always with force_write).
bool depth_test(orvix::GuestMemory& memory, const GeRasterContext& context, std::int32_t x, std::int32_t y,
                std::uint32_t z16, bool force_write);

// The integer part of z clamped to [0, 65535] (NaN gives 0).
inline std::uint32_t depth16(float z) {
    if (!(z > 0.0f)) {
        return 0;
    }
    return z >= 65535.0f ? 65535u : static_cast<std::uint32_t>(z);
}

// The comparison of the alpha and depth tests: 0 never, 1 always, 2 a = b, 3 a != b, 4 a < b, 5 a <= b, 6 a > b,
// 7 a >= b.
inline bool compare_by_function(std::uint32_t function, std::uint32_t a, std::uint32_t b) {
    switch (function) {
    case 0: return false;
    case 1: return true;
    case 2: return a == b;
    case 3: return a != b;
    case 4: return a < b;
    case 5: return a <= b;
    case 6: return a > b;
    default: return a >= b;
    }
}

// True when x, y is a pixel of the framebuffer inside the scissor box of a valid context.
inline bool pixel_in_scissor(const GeRasterContext& context, std::int32_t x, std::int32_t y) {
    return x >= 0 && y >= 0 && context.valid && static_cast<std::uint32_t>(x) < context.framebuffer_stride &&
           x >= context.scissor_x0 && x <= context.scissor_x1 && y >= context.scissor_y0 && y <= context.scissor_y1;
}

// The alpha test of the colour (the caller checks that the test is on).
bool alpha_test_passes(const GeRasterContext& context, std::uint32_t color);

// Reads the destination, combines it with the colour (the clear-mode channel choice, or blending under the write
// mask) and writes it, counting it as written; a guest address outside memory drops the pixel uncounted.
void write_destination(orvix::GuestMemory& memory, const GeRasterContext& context, std::int32_t x, std::int32_t y,
                       std::uint32_t color, GeRasterStats& stats);

// The 16-bit framebuffer value of a colour by truncation (format 0 565, 1 5551, 2 4444).
std::uint32_t pack_rgb16(std::uint32_t color, std::uint32_t format);

// The masked write of one pixel: a set bit of mask keeps the old bit (for 16-bit formats, any set bit of a
// channel's byte keeps that whole channel).
void write_pixel_host(std::uint8_t* pointer, std::uint32_t format, std::uint32_t color, std::uint32_t mask);
void write_pixel(orvix::GuestMemory& memory, std::uint32_t address, std::uint32_t format, std::uint32_t color,
                 std::uint32_t mask);

} // namespace mox
