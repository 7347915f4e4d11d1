/*
 * Draws a fixed series of scenes from a seeded generator and copies the frame out of guest memory
 * after each, so that runs with other thread or deferral settings can be compared byte for byte.
 * Triangles are set up into a list, deferred as a batch and flushed before the frame is read,
 * while the rectangle and the fill go straight to their parallel routines. The frame is not
 * cleared between scenes, and all random values come from one sequence, so a change to one scene
 * can alter the ones after it.
 */
#pragma once

// Scenes that exercise every parallel path of the software rasteriser on a 480 x 272 8888 frame with a depth
// buffer: overlapping textured, blended, depth-tested triangles over several deferred draws, thousands of small
// triangles, one frame-sized triangle, large rectangles and constant fills.

#include "ge/deferred_batches.h"
#include "ge/primitive_setup.h"
#include "ge/raster_context.h"
#include "ge/scan_convert.h"
#include "runtime/guest_memory.h"

#include <cstdint>
#include <vector>

namespace mox::test {

inline constexpr std::uint32_t scene_width = 480;
inline constexpr std::uint32_t scene_height = 272;
// Wider than the visible 480 pixels, so each row ends in 32 pixels that are never copied out.
inline constexpr std::uint32_t scene_stride = 512;
inline constexpr std::uint32_t scene_color = 0x04000000;
// Directly behind the colour buffer, which takes 512 x 4 x 272 = 0x88000 bytes. A larger stride or
// height has to move this address too.
inline constexpr std::uint32_t scene_depth = 0x04088000;
inline constexpr std::uint32_t scene_texture = 0x08800000;

inline GeRasterContext scene_context(orvix::GuestMemory& memory) {
    GeRasterContext c;
    c.valid = true;
    c.pixel_format = 3;
    c.bytes_per_pixel = 4;
    c.framebuffer_stride = scene_stride;
    c.framebuffer_address = scene_color;
    c.scissor_x1 = scene_width - 1;
    c.scissor_y1 = scene_height - 1;
    c.depth_stride = scene_stride;
    c.depth_address = scene_depth;
    c.depth_write_enabled = true;
    // The views span full strides, not just the visible width, and point into the given memory, so
    // the context is of use only while that memory exists.
    c.host_framebuffer = memory.host_pointer(scene_color, scene_stride * 4 * scene_height);
    c.host_depth = memory.host_pointer(scene_depth, scene_stride * 2 * scene_height);
    return c;
}

// A 16 x 16 8888 texture of varied texels with varied alpha.
inline GeTextureLevel scene_texture_level(orvix::GuestMemory& memory) {
    GeTextureLevel t;
    t.texture_address = scene_texture;
    t.width = t.buffer_width = 16;
    t.height = 16;
    t.format = 3;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The multiplication spreads the index over all the bits, and the OR keeps alpha at 0x20
        // or more, so no texel is fully transparent.
        memory.write32(scene_texture + i * 4, (i * 0x9E3779B9u) | 0x20000000u);
    }
    attach_texture_views(memory, t);
    return t;
}

inline ScreenVertex scene_vertex(float x, float y, float z, std::uint32_t color, float u = 0, float v = 0) {
    ScreenVertex s;
    s.x = x;
    s.y = y;
    s.z = z;
    s.color = color;
    s.u = u;
    s.v = v;
    return s;
}

// The colour and depth bytes of the frame's rows.
inline void append_frame(const orvix::GuestMemory& memory, std::vector<std::uint8_t>& out) {
    const std::size_t at = out.size();
    out.resize(at + std::size_t{scene_width} * scene_height * 6);
    // Taken after the resize, which may move the storage.
    std::uint8_t* p = out.data() + at;
    // Copied row by row to leave out the padding of the stride: 1920 of every 2048 bytes.
    for (std::uint32_t y = 0; y < scene_height; ++y) {
        memory.copy_out(scene_color + y * scene_stride * 4, p, scene_width * 4);
        p += scene_width * 4;
    }
    for (std::uint32_t y = 0; y < scene_height; ++y) {
        memory.copy_out(scene_depth + y * scene_stride * 2, p, scene_width * 2);
        p += scene_width * 2;
    }
}

// Renders every scene in turn and returns the frame after each.
inline std::vector<std::uint8_t> render_scenes(orvix::GuestMemory& memory) {
    std::vector<std::uint8_t> out;
    GeRegisterFile registers;
    registers.words[0x50] = 1; // smooth
    GeRasterStats stats;
    std::vector<GeRasterTriangle> triangles;
    const GeRasterContext plain = scene_context(memory);
    GeRasterContext textured = plain;
    textured.textured = true;
    textured.texture = scene_texture_level(memory);
    textured.texture.bilinear = true;
    textured.blend_enabled = true;
    textured.source_factor = 2;
    textured.destination_factor = 3;
    textured.depth_test_enabled = true;
    textured.depth_function = 7;
    // Overlapping textured, blended, depth-tested triangles over several draws.
    std::uint32_t seed = 1;
    const auto next = [&seed] {
        // The unsigned product wraps at 32 bits by design. The low byte is dropped because the low
        // bits of such a generator repeat soonest, which leaves 24-bit values.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // One 24-bit value fills the upper three bytes and a second the lowest, so alpha varies too.
    const auto rgba = [&next] { return (next() << 8) | (next() & 0xFF); };
    for (int draw = 0; draw < 12; ++draw) {
        triangles.clear();
        for (int i = 0; i < 20; ++i) {
            const auto r = [&](std::uint32_t m) { return static_cast<float>(next() % m); };
            // A plain next() has an empty top byte, so the first and third vertices get alpha 0x80
            // and 0x40 exactly, while the middle one's is random. Texture coordinates up to 31 run
            // past the 16 texels.
            clip_and_setup_triangle(registers, textured,
                                    scene_vertex(r(480), r(272), r(60000), next() | 0x80000000u, r(16), r(16)),
                                    scene_vertex(r(480), r(272), r(60000), rgba(), r(32), r(32)),
                                    scene_vertex(r(480), r(272), r(60000), next() | 0x40000000u, r(16), r(16)), true,
                                    stats, triangles, false);
        }
        // Only deferred here, so that triangles of different draws overlap while they wait.
        // Blending makes the result depend on their order, which the flush must keep.
        defer_raster_batch(memory, registers, textured, triangles, stats);
    }
    // append_frame reads guest memory directly and would miss batches still waiting.
    ge_flush_pending_work();
    append_frame(memory, out);
    // Thousands of small triangles.
    triangles.clear();
    for (int i = 0; i < 4000; ++i) {
        // The largest corner is 469.3 + 7.5 = 476.8 across and 261.6 + 8.2 = 269.8 down, so every
        // triangle lies wholly inside the frame.
        const float x = static_cast<float>(next() % 470) + 0.3f;
        const float y = static_cast<float>(next() % 262) + 0.6f;
        clip_and_setup_triangle(registers, textured, scene_vertex(x, y, 100, rgba(), 3, 5),
                                scene_vertex(x + 7.5f, y + 1, 90, rgba(), 9, 1),
                                scene_vertex(x + 2, y + 8.2f, 80, rgba()), true, stats, triangles, false);
    }
    defer_raster_batch(memory, registers, textured, triangles, stats);
    ge_flush_pending_work();
    append_frame(memory, out);
    // One frame-sized triangle.
    triangles.clear();
    // The long edge passes beyond the corner at 480, 272, so the scissored triangle covers every
    // pixel.
    clip_and_setup_triangle(registers, plain, scene_vertex(-10, -10, 5, 0xFF2040F0),
                            scene_vertex(1000, -10, 5, 0xFF10E030), scene_vertex(-10, 600, 5, 0x80F01020), true, stats,
                            triangles, false);
    defer_raster_batch(memory, registers, plain, triangles, stats);
    ge_flush_pending_work();
    append_frame(memory, out);
    // Large rectangles, textured and blended, and a fill.
    RectangleRowsJob job = make_rectangle_rows_job(memory, textured, scene_vertex(10, 20, 300, 0xC0FFFFFF, 0, 0),
                                                   scene_vertex(400, 250, 900, 0x90FFFFFF, 16, 16), 10, 399);
    // Bypasses the deferred store, so earlier batches must already be flushed. Rows 20 to 249 and
    // columns 10 to 399 are inclusive and match the corners 10, 20 and 400, 250.
    rasterize_rectangle_parallel(job, 20, 249, stats);
    RectangleFillJob fill;
    fill.write_color = fill.write_depth = true;
    // Held as a pointer, so plain has to outlive the fill.
    fill.context = &plain;
    fill.framebuffer_stride = scene_stride;
    fill.first_column = 100;
    fill.bytes_per_pixel = 4;
    fill.pixel_format = 3;
    fill.color32 = 0xFF336699;
    fill.column_count = 300;
    fill.depth = 0x4321;
    // Rows 60 to 209 are 150 rows of 300 columns, hence the pixel count. The fill lies inside the
    // rectangle above, whose border stays visible in the last frame.
    fill_rectangle_parallel(fill, 300 * 150, 60, 209, stats);
    append_frame(memory, out);
    return out;
}

} // namespace mox::test
