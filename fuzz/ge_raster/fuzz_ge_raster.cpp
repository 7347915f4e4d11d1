// The software rasteriser over guest-chosen GE registers and vertices: the raster context, set-up and clipping,
// triangle scan conversion (each build of the band), points, lines and rectangles. The framebuffer, depth buffer and
// texture sit where the registers put them (EDRAM up to its last bytes, or RAM for the texture). Nothing may throw
// (every guest access stays in guest memory), every line finishes, and no pixel is written without being tested.
//
// Input: bytes 0-1 the primitive (bits 0-1 point, line, triangle, rectangle; bit 2 through mode); bytes 2-149
// thirty-seven little-endian words stored into the registers listed below; the rest three vertices of eight 32-bit
// words each (x, y, z, w, u, v, q as float bits and the colour), missing words 0.
#include "fuzz/fuzz_support.h"
#include "ge/pixel_pipeline.h"
#include "ge/primitive_setup.h"
#include "ge/raster_context.h"
#include "ge/scan_convert.h"
#include "ge/texture_level.h"
#include "ge/triangle_band.h"
#include "runtime/guest_memory.h"

#include <bit>
#include <cstring>
#include <exception>
#include <vector>

namespace {

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::size_t header = 150;

// The registers the context, the set-up and the texture level read.
constexpr std::uint8_t raster_registers[37] = {
    0x9C, 0x9D, 0x9E, 0x9F, 0xD2, 0xD3, 0xD4, 0xD5, 0xDB, 0xDE, 0xDF, 0x21, 0x22, 0x23, 0xE7, 0xE8, 0x1E, 0x1C, 0x1D,
    0x50, 0x42, 0x43, 0x44, 0x45, 0x46, 0x4C, 0xC9, 0xA0, 0xA8, 0xB8, 0xC3, 0xC6, 0xB0, 0xB1, 0xC5, 0xC7, 0xC2};

std::uint32_t word_at(const std::uint8_t* data, std::size_t size, std::size_t offset) {
    std::uint32_t w = 0;
    if (offset < size) {
        std::memcpy(&w, data + offset, std::min<std::size_t>(4, size - offset));
    }
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header) {
        return 0;
    }
    static orvix::GuestMemory memory(ram_size);
    mox::GeRegisterFile registers;
    for (std::size_t i = 0; i < 37; ++i) {
        registers.words[raster_registers[i]] = word_at(data, size, 2 + 4 * i) & 0xFFFFFF;
    }
    mox::ScreenVertex v[3];
    for (int k = 0; k < 3; ++k) {
        const std::size_t base = header + 32 * static_cast<std::size_t>(k);
        const auto f = [&](int i) { return std::bit_cast<float>(word_at(data, size, base + 4 * i)); };
        v[k].x = f(0);
        v[k].y = f(1);
        v[k].z = f(2);
        v[k].w = f(3);
        v[k].u = f(4);
        v[k].v = f(5);
        v[k].q = f(6);
        v[k].color = word_at(data, size, base + 28);
        v[k].inv_w = 1;
    }
    const bool through = (data[0] & 4) != 0;
    try {
        mox::GeTextureLevel level = mox::make_texture_level(registers, 0);
        mox::attach_texture_views(memory, level);
        const mox::GeRasterContext context = mox::make_raster_context(memory, registers, level);
        mox::GeRasterStats stats;
        switch (data[0] & 3) {
        case 0: mox::rasterize_point(memory, registers, context, v[0], through, stats); break;
        case 1: mox::rasterize_line(memory, registers, context, v[0], v[1], through, stats); break;
        case 2: {
            std::vector<mox::GeRasterTriangle> triangles;
            mox::clip_and_setup_triangle(registers, context, v[0], v[1], v[2], through, stats, triangles, false);
            // Every build of the band this host runs, one after the other over the same buffers.
            for (const mox::GeRasterTriangle& t : triangles) {
                mox::rasterize_triangle_band_baseline(memory, context, t, t.y0, t.y1, stats);
#ifdef MOX_AVX2_FLAVOUR
                if (mox::triangle_band_avx2_available()) {
                    mox::rasterize_triangle_band_avx2(memory, context, t, t.y0, t.y1, stats);
                }
#endif
            }
            break;
        }
        default: {
            std::int32_t first = context.scissor_x0;
            std::int32_t last = context.scissor_x1;
            mox::clamp_rectangle_columns(context, first, last);
            const mox::RectangleRowsJob job = mox::make_rectangle_rows_job(memory, context, v[0], v[1], first, last);
            mox::rasterize_rectangle_rows(job, context.scissor_y0, context.scissor_y1, stats);
            break;
        }
        }
        if (stats.pixels_written > stats.pixels_tested) {
            mox::fuzz::fault("more pixels written than tested");
        }
    } catch (const std::exception& e) {
        mox::fuzz::fault(std::string("the rasteriser threw: ") + e.what());
    }
    return 0;
}
