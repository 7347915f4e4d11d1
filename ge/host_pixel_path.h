#pragma once

// The one-pixel steps of the common triangle and rectangle paths on the host views of an 8888 framebuffer and its
// depth buffer.

#include "ge/color_combine.h"
#include "ge/ge_raster_stats.h"
#include "ge/host_bytes.h"
#include "ge/pixel_pipeline.h"
#include "ge/raster_context.h"
#include "ge/raster_triangle.h"
#include "ge/texel_index.h"
#include "ge/texture_sample.h"

#include <cstdint>

namespace mox {

// Texel (x, y) of a plain 8888 level through its host view.
inline std::uint32_t host_8888_texel(const GeTextureLevel& l, std::uint32_t x, std::uint32_t y) {
    return load32(l.host_data + (x + std::uint64_t{y} * l.buffer_width) * 4);
}

// True when the host views serve every pixel of columns up to last_column with the one-pixel host steps below: an
// 8888 framebuffer with its view, no clear mode and, with a depth buffer, its view covering those columns.
inline bool host_views_cover(const GeRasterContext& c, std::int64_t last_column) {
    return c.host_framebuffer != nullptr && c.pixel_format == 3 && c.bytes_per_pixel == 4 && !c.clear_mode &&
           (c.depth_stride == 0 ||
            (c.host_depth != nullptr && last_column < static_cast<std::int64_t>(c.depth_stride)));
}

// The parts of a draw's context that the common triangle and rectangle paths read, taken once per band: when host is
// set, the depth test and shade_pixel's steps after it run inline on the host views, with the same decisions. For a
// triangle that is host_views_cover over its box with early depth (so no alpha test).
struct HostPixelPath {
    bool host = false;
    std::uint8_t* framebuffer = nullptr;
    std::uint8_t* depth = nullptr;
    std::uint64_t stride = 0;
    std::uint64_t depth_stride = 0;
    bool depth_test = false;
    bool depth_write = false;
    std::uint32_t depth_function = 0;
    bool textured = false;
    bool nearest_8888 = false; // the level's texels are plain 8888 words in its host view, read nearest
    std::uint32_t write_mask = 0;

    HostPixelPath(const GeRasterContext& c, const GeRasterTriangle& t)
        : HostPixelPath(c, host_views_cover(c, t.x1) && !c.alpha_test_enabled && t.early_depth) {}

    // With host as given (host_views_cover must hold).
    HostPixelPath(const GeRasterContext& c, bool use_host) {
        const GeTextureLevel& l = c.texture;
        host = use_host;
        framebuffer = c.host_framebuffer;
        depth = c.depth_stride != 0 ? c.host_depth : nullptr;
        stride = c.framebuffer_stride;
        depth_stride = c.depth_stride;
        depth_test = c.depth_test_enabled;
        depth_write = c.depth_write_enabled;
        depth_function = c.depth_function;
        textured = c.textured;
        nearest_8888 = !l.bilinear && l.format == 3 && !l.swizzled && l.host_data != nullptr;
        write_mask = c.write_mask;
    }

    // depth_test without force_write, through the host view.
    bool depth_passes(std::int32_t x, std::int32_t y, std::uint32_t z16) const {
        if (depth == nullptr) {
            return true;
        }
        std::uint8_t* p = depth + (static_cast<std::uint64_t>(y) * depth_stride + static_cast<std::uint32_t>(x)) * 2;
        if (depth_test && !compare_by_function(depth_function, z16, load16(p))) {
            return false;
        }
        if (depth_write) {
            store16(p, z16);
        }
        return true;
    }

    // The texture function's colour of the texel at (u, v).
    std::uint32_t texture_color(const orvix::GuestMemory& memory, const GeRasterContext& c, float u, float v,
                                std::uint32_t color) const {
        std::uint32_t texel;
        if (nearest_8888) {
            const GeTextureLevel& l = c.texture;
            texel = host_8888_texel(l, nearest_column(l, u), nearest_row(l, v));
        } else {
            texel = sample_texture(memory, c.texture, u, v);
        }
        return apply_texture_function(color, texel, c);
    }

    // write_destination outside clear mode: blend and the masked write.
    void write(const GeRasterContext& c, std::int32_t x, std::int32_t y, std::uint32_t color,
               GeRasterStats& stats) const {
        std::uint8_t* p = framebuffer + (static_cast<std::uint64_t>(y) * stride + static_cast<std::uint32_t>(x)) * 4;
        const std::uint32_t old = load32(p);
        const std::uint32_t written = (old & write_mask) | (blend_pixel(color, old, c) & ~write_mask);
        store32(p, written);
        ++stats.pixels_written;
    }

    // shade_pixel after the depth decision: texture, blend, the masked write.
    void shade(orvix::GuestMemory& memory, const GeRasterContext& c, std::int32_t x, std::int32_t y, float u, float v,
               std::uint32_t color, GeRasterStats& stats) const {
        write(c, x, y, textured ? texture_color(memory, c, u, v, color) : color, stats);
    }
};

} // namespace mox
