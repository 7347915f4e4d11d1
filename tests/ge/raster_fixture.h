#pragma once

// Guest memory with a small colour and depth buffer in EDRAM for the software rasteriser's tests, and a context
// that draws into them through host views or through the guest accessors.

#include "ge/ge_raster_stats.h"
#include "ge/raster_context.h"
#include "runtime/guest_memory.h"
#include "tests/ge/vertex_fixture.h"
#include "tests/support/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mox::test {

inline constexpr std::uint32_t raster_color_address = 0x04000000;
inline constexpr std::uint32_t raster_depth_address = 0x04100000;
inline constexpr std::uint32_t raster_stride = 64;
inline constexpr std::uint32_t raster_rows = 32;
inline constexpr std::uint32_t raster_texture_address = 0x08900000;

class RasterFixture : public VertexFixture {
protected:
    GeRasterStats stats;

    // An 8888 framebuffer of raster_stride x raster_rows pixels with a depth buffer of the same stride, scissor over
    // all of it, everything else off. host_views false leaves both views null.
    GeRasterContext make_context(bool host_views, std::uint32_t format = 3) {
        GeRasterContext c;
        c.valid = true;
        c.pixel_format = format;
        c.bytes_per_pixel = format == 3 ? 4 : 2;
        c.framebuffer_stride = raster_stride;
        c.framebuffer_address = raster_color_address;
        c.scissor_x1 = raster_stride - 1;
        c.scissor_y1 = raster_rows - 1;
        c.depth_stride = raster_stride;
        c.depth_address = raster_depth_address;
        c.depth_write_enabled = true;
        if (host_views) {
            attach_views(c);
        }
        return c;
    }
    void attach_views(GeRasterContext& c) {
        const std::uint64_t rows = static_cast<std::uint64_t>(c.scissor_y1) + 1;
        c.host_framebuffer =
            memory.host_pointer(c.framebuffer_address, std::uint64_t{c.framebuffer_stride} * c.bytes_per_pixel * rows);
        c.host_depth = c.depth_stride != 0 ? memory.host_pointer(c.depth_address, rows * c.depth_stride * 2) : nullptr;
    }

    std::uint32_t color_at(const GeRasterContext& c, std::int32_t x, std::int32_t y) {
        const std::uint32_t a =
            c.framebuffer_address +
            (static_cast<std::uint32_t>(y) * c.framebuffer_stride + static_cast<std::uint32_t>(x)) * c.bytes_per_pixel;
        return c.bytes_per_pixel == 4 ? memory.read32(a) : memory.read16(a);
    }
    void set_color(const GeRasterContext& c, std::int32_t x, std::int32_t y, std::uint32_t v) {
        const std::uint32_t a =
            c.framebuffer_address +
            (static_cast<std::uint32_t>(y) * c.framebuffer_stride + static_cast<std::uint32_t>(x)) * c.bytes_per_pixel;
        if (c.bytes_per_pixel == 4) {
            memory.write32(a, v);
        } else {
            memory.write16(a, v);
        }
    }
    std::uint32_t depth_at(std::int32_t x, std::int32_t y) {
        return memory.read16(raster_depth_address + (static_cast<std::uint32_t>(y) * raster_stride + x) * 2);
    }
    void set_depth(std::int32_t x, std::int32_t y, std::uint32_t d) {
        memory.write16(raster_depth_address + (static_cast<std::uint32_t>(y) * raster_stride + x) * 2, d);
    }

    // The 8888 colour buffer's top-left w x h pixels as RGBA8 bytes.
    std::vector<std::uint8_t> color_bytes(std::uint32_t w, std::uint32_t h) {
        std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
        for (std::uint32_t y = 0; y < h; ++y) {
            memory.copy_out(raster_color_address + y * raster_stride * 4, out.data() + std::size_t{y} * w * 4, w * 4);
        }
        return out;
    }

    // An 8888 texture of w x h texels (buffer width w) at raster_texture_address.
    GeTextureLevel make_texture(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& texels) {
        GeTextureLevel t;
        t.texture_address = raster_texture_address;
        t.width = w;
        t.height = static_cast<std::int32_t>(h);
        t.buffer_width = w;
        t.format = 3;
        for (std::size_t i = 0; i < texels.size(); ++i) {
            memory.write32(raster_texture_address + static_cast<std::uint32_t>(i) * 4, texels[i]);
        }
        return t;
    }
};

// Compares the expected and actual pixels of a w x h 8888 area; writes the three PNGs on a difference.
inline void expect_same_pixels(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual,
                               std::uint32_t w, std::uint32_t h, const std::string& name) {
    ASSERT_EQ(expected.size(), actual.size());
    orvix::test::expect_bitmaps_equal(expected.data(), actual.data(), w, h, name, MOX_TEST_OUTPUT_DIR);
}

} // namespace mox::test
