// One 480 x 272 8888 frame of the software rasteriser per iteration: a grid of 1,000 textured, source-alpha-blended,
// depth-tested triangles in 20 draws and a blended layer over half the frame, through set-up, the deferred store and
// the end-of-list flush; and the constant-fill clear of colour and depth. Prints the median and spread of 200 frames
// after 20 of warm-up. The raster pool's size comes from ORVIX_RASTER_THREADS (run once with 1 and once with 8).
// Target: well under 1 ms a frame on 8 threads.
#include "base/steady_clock.h"
#include "ge/deferred_batches.h"
#include "ge/primitive_setup.h"
#include "ge/raster_context.h"
#include "ge/raster_pool.h"
#include "ge/scan_convert.h"
#include "runtime/guest_memory.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace mox;

constexpr std::uint32_t width = 480;
constexpr std::uint32_t height = 272;
constexpr std::uint32_t stride = 512;
// The colour buffer takes 512 * 4 * 272 = 557,056 bytes (0x88000), so depth_address begins exactly
// where it ends. A larger stride or height means moving depth_address too, or the two buffers
// overlap.
constexpr std::uint32_t color_address = 0x04000000;
constexpr std::uint32_t depth_address = 0x04088000;
constexpr std::uint32_t texture_address = 0x08800000;
constexpr int frames = 200;
constexpr int warm_up = 20;

ScreenVertex vertex(float x, float y, float z, std::uint32_t color, float u, float v) {
    ScreenVertex s;
    s.x = x;
    s.y = y;
    s.z = z;
    s.color = color;
    s.u = u;
    s.v = v;
    return s;
}

// Both contexts keep host pointers into the guest memory given to make_scene, so that memory must
// outlive the Scene.
struct Scene {
    GeRasterContext context;
    GeRasterContext clear;
    GeRegisterFile registers;
    std::vector<std::vector<ScreenVertex>> draws; // three vertices a triangle
};

Scene make_scene(orvix::GuestMemory& memory) {
    Scene s;
    s.registers.words[0x50] = 1;
    GeRasterContext& c = s.context;
    c.valid = true;
    c.pixel_format = 3;
    c.bytes_per_pixel = 4;
    c.framebuffer_stride = stride;
    c.framebuffer_address = color_address;
    // Scissor limits are inclusive, hence 479 and 271.
    c.scissor_x1 = width - 1;
    c.scissor_y1 = height - 1;
    c.depth_stride = stride;
    c.depth_address = depth_address;
    c.depth_write_enabled = true;
    c.host_framebuffer = memory.host_pointer(color_address, stride * 4 * height);
    c.host_depth = memory.host_pointer(depth_address, stride * 2 * height);
    // The copy is taken here on purpose: the clear shares the buffers, scissor and depth writes
    // set so far, but none of the depth test, texture or blend state set below.
    s.clear = c;
    c.depth_test_enabled = true;
    c.depth_function = 7;
    c.textured = true;
    c.blend_enabled = true;
    c.source_factor = 2;
    c.destination_factor = 3;
    c.texture.texture_address = texture_address;
    c.texture.width = c.texture.buffer_width = 64;
    c.texture.height = 64;
    c.texture.format = 3;
    for (std::uint32_t i = 0; i < 64 * 64; ++i) {
        // The OR keeps the top byte of each texel at 0x40 or more, whatever the multiplication
        // gives.
        memory.write32(texture_address + i * 4, (i * 0x9E3779B9u) | 0x40000000u);
    }
    attach_texture_views(memory, c.texture);
    // 25 x 20 cells of two triangles, 50 triangles a draw.
    const float cw = static_cast<float>(width) / 25;
    // Cells measure 19.2 by 13.6 pixels, so most triangle edges fall between whole pixels.
    const float ch = static_cast<float>(height) / 20;
    std::vector<ScreenVertex> draw;
    for (int j = 0; j < 20; ++j) {
        for (int i = 0; i < 25; ++i) {
            const float x = static_cast<float>(i) * cw;
            const float y = static_cast<float>(j) * ch;
            // Depth is flat within a cell and runs from 1000 to 1000 + 10 * (24 + 19) = 1430,
            // below the 5000 of the final layer.
            const float z = static_cast<float>(1000 + 10 * (i + j));
            const ScreenVertex a = vertex(x, y, z, 0xC0FFFFFF, 0, 0);
            const ScreenVertex b = vertex(x + cw, y, z, 0xE0FFC0FF, 32, 0);
            const ScreenVertex d = vertex(x, y + ch, z, 0xA0C0FFFF, 0, 32);
            const ScreenVertex e = vertex(x + cw, y + ch, z, 0xFFFFFFC0, 32, 32);
            // The two triangles share the edge b-d and wind the same way.
            draw.insert(draw.end(), {a, b, d, b, e, d});
        }
        // One row of cells makes one draw: 25 * 6 = 150 vertices. The push copies them, so the
        // vector can be emptied and refilled for the next row.
        s.draws.push_back(draw);
        draw.clear();
    }
    // A blended layer over the left half.
    s.draws.push_back({vertex(0, 0, 5000, 0x80FF8080, 0, 0), vertex(240, 0, 5000, 0x80FF8080, 64, 0),
                       vertex(0, 272, 5000, 0x80FF8080, 0, 64), vertex(240, 0, 5000, 0x80FF8080, 64, 0),
                       vertex(240, 272, 5000, 0x80FF8080, 64, 64), vertex(0, 272, 5000, 0x80FF8080, 0, 64)});
    return s;
}

void clear_frame(const Scene& s, GeRasterStats& stats) {
    RectangleFillJob fill;
    fill.write_color = fill.write_depth = true;
    fill.context = &s.clear;
    fill.framebuffer_stride = stride;
    fill.bytes_per_pixel = 4;
    fill.pixel_format = 3;
    fill.color32 = 0xFF202020;
    fill.column_count = width;
    // Passes the pixel count, 480 * 272 = 130,560, then the first and last row, both inclusive.
    fill_rectangle_parallel(fill, std::uint64_t{width} * height, 0, height - 1, stats);
}

// Sets up each draw's triangles in the caller's scratch vector and defers them as one batch. The
// vector is emptied per draw, since set-up appends to it.
void draw_frame(orvix::GuestMemory& memory, const Scene& s, std::vector<GeRasterTriangle>& triangles,
                GeRasterStats& stats) {
    for (const std::vector<ScreenVertex>& draw : s.draws) {
        triangles.clear();
        // Writing k + 2 on the left avoids the unsigned wrap that size() - 2 would give for an
        // empty draw. With 150 vertices the last k is 147.
        for (std::size_t k = 0; k + 2 < draw.size(); k += 3) {
            clip_and_setup_triangle(s.registers, s.context, draw[k], draw[k + 1], draw[k + 2], true, stats, triangles,
                                    false);
        }
        defer_raster_batch(memory, s.registers, s.context, triangles, stats);
    }
    // Flushing here keeps the deferred work inside this frame's timing instead of leaking into the
    // next clear.
    ge_flush_pending_work();
}

// Sorts the caller's samples in place and needs at least one, because size() - 1 would wrap on an
// empty vector.
void report(const char* what, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    // The index is truncated: for 200 samples the median is element 99 (from 99.5) and p90 is
    // element 179 (from 179.1).
    const auto at = [&](double f) { return us[static_cast<std::size_t>(f * static_cast<double>(us.size() - 1))]; };
    std::printf("%-28s median %8.1f us   p10 %8.1f   p90 %8.1f   min %8.1f   max %8.1f\n", what, at(0.5), at(0.1),
                at(0.9), us.front(), us.back());
}

} // namespace

int main() {
    orvix::GuestMemory memory(0x2000000);
    start_raster_pool();
    const Scene scene = make_scene(memory);
    // Lives outside the loop so that its capacity carries over and the warm-up frames absorb the
    // growth.
    std::vector<GeRasterTriangle> triangles;
    std::vector<double> frame_us;
    std::vector<double> clear_us;
    for (int f = 0; f < warm_up + frames; ++f) {
        GeRasterStats stats;
        const std::int64_t t0 = orvix::steady_clock_now_ns();
        clear_frame(scene, stats);
        // This one reading ends the clear's time and starts the draws' time.
        const std::int64_t t1 = orvix::steady_clock_now_ns();
        draw_frame(memory, scene, triangles, stats);
        const std::int64_t t2 = orvix::steady_clock_now_ns();
        if (f >= warm_up) {
            clear_us.push_back(static_cast<double>(t1 - t0) / 1000.0);
            frame_us.push_back(static_cast<double>(t2 - t1) / 1000.0);
        }
    }
    std::printf("raster threads %d, %d frames of %u x %u\n", raster_thread_count(), frames, width, height);
    // The label is fixed text: 1,000 grid triangles plus 2 for the layer, in 20 + 1 draws. Update
    // it by hand when make_scene changes.
    report("triangles (1,002, 21 draws)", frame_us);
    report("fill clear", clear_us);
    return 0;
}
