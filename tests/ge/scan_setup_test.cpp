// Scan conversion and primitive set-up on a guest-memory fixture: the pixels that the edge rules, clipping and the
// degenerate cases fix.
#include "ge/pixel_pipeline.h"
#include "ge/primitive_setup.h"
#include "ge/raster_math.h"
#include "ge/scan_convert.h"
#include "tests/ge/band_builds.h"
#include "tests/ge/raster_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace mox::test {
namespace {

// inv_w stays 1 whatever w is given, so weights on these vertices carry no perspective unless a
// test sets inv_w. With through set, x and y are screen pixels; without it they are clip
// coordinates, and w takes part in clipping and the viewport step.
ScreenVertex at(float x, float y, std::uint32_t color = 0xFF101010, float z = 0, float w = 1) {
    ScreenVertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.w = w;
    v.inv_w = 1;
    v.color = color;
    return v;
}

// Tests queue triangles with setup and rasterise the queue with draw_all. The queue is not emptied
// by drawing, so a test that changes the state and sets up again clears triangles first, or the
// earlier records would be drawn once more.
class ScanSetupTest : public RasterFixture {
protected:
    GeRasterContext context = make_context(true);
    std::vector<GeRasterTriangle> triangles;

    void SetUp() override {
        registers.words[0x50] = 1; // smooth shading
        // Clip x and y in [-1, 1] cover screen pixels 0 to 16.
        set_float(0x42, 8);
        set_float(0x43, 8);
        // Depth is scaled by 1000 and offset by 1000, so a clip z of 1 with w = 1 lands at screen
        // depth 2000.
        set_float(0x44, 1000);
        set_float(0x45, 8);
        set_float(0x46, 8);
        set_float(0x47, 1000);
    }
    // S + D: pixels drawn twice show twice the colour.
    void additive() {
        context.blend_enabled = true;
        // Both factors take the fixed colours, which are 0xFF in each channel: 0x10 drawn on an
        // empty pixel stays 0x10, and a second draw makes it 0x20.
        context.source_factor = 10;
        context.destination_factor = 10;
        context.fixed_a = context.fixed_b = 0xFFFFFFFF;
    }
    // Appends none, one or several records: a rejected triangle adds nothing, and a clipped one
    // can add more than one. Callers therefore check triangles.size() before they index.
    void setup(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c, bool through = true) {
        clip_and_setup_triangle(registers, context, a, b, c, through, stats, triangles, false);
    }
    // Rasterises the queue in order over all rows of the buffer; the last row is inclusive, hence
    // the minus one. With no build named, it calls the rasteriser directly.
    void draw_all(const BandBuild* build = nullptr) {
        for (const GeRasterTriangle& t : triangles) {
            const std::int32_t last = static_cast<std::int32_t>(raster_rows) - 1;
            if (build != nullptr) {
                build->rasterize(memory, context, t, 0, last, stats);
            } else {
                rasterize_triangle_band(memory, context, t, 0, last, stats);
            }
        }
    }
};

// The diagonal x = y runs through the pixel centres (0.5, 0.5), (1.5, 1.5) and so on, where the
// edge function is exactly zero. Zero counts as inside for either orientation, so both triangles
// draw these pixels; additive blending makes the double draw visible.
TEST_F(ScanSetupTest, SharedEdgeThroughPixelCentresIsDrawnByBoth) {
    additive();
    setup(at(0, 0), at(8, 0), at(8, 8));
    setup(at(0, 0), at(8, 8), at(0, 8));
    ASSERT_EQ(triangles.size(), 2u);
    draw_all();
    std::vector<std::uint8_t> expected(8 * 8 * 4);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            // Pixel (3, 3) is drawn by both triangles and holds 0x10 + 0x10 = 0x20, while (4, 3)
            // belongs to the first one alone and holds 0x10.
            const std::uint8_t c = x == y ? 0x20 : 0x10;
            std::uint8_t* p = &expected[(y * 8 + x) * 4];
            p[0] = p[1] = p[2] = c;
            p[3] = 0xFF;
        }
    }
    expect_same_pixels(expected, color_bytes(8, 8), 8, 8, "shared_edge");
}

TEST_F(ScanSetupTest, BandOutsideTheBoxDrawsNothing) {
    setup(at(0, 0), at(8, 0), at(0, 4));
    ASSERT_EQ(triangles.size(), 1u);
    // The triangle ends at y = 4 and the band starts at row 10, so the row range is empty and not
    // even the tested counter may move.
    rasterize_triangle_band(memory, context, triangles[0], 10, 20, stats);
    EXPECT_EQ(stats.pixels_tested, 0u);
    EXPECT_EQ(memory.read32(raster_color_address), 0u);
}

TEST_F(ScanSetupTest, FlatShadingTakesTheThirdVertexColour) {
    registers.words[0x50] = 0;
    setup(at(0, 0, 0xFF0000FF), at(8, 0, 0xFF00FF00), at(0, 8, 0xFFFF0000));
    draw_all();
    EXPECT_EQ(stats.flat_primitives, 1u);
    EXPECT_EQ(color_at(context, 0, 0), 0xFFFF0000u);
    // This pixel lies near V1 and the one before lies near V0; both must show V2's colour, which
    // rules out a choice by nearest vertex.
    EXPECT_EQ(color_at(context, 5, 1), 0xFFFF0000u);
    // Smooth: a pixel near V0 is mostly V0's colour.
    registers.words[0x50] = 1;
    triangles.clear();
    setup(at(0, 0, 0xFF0000FF), at(8, 0, 0xFF00FF00), at(0, 8, 0xFFFF0000));
    draw_all();
    // 255 x 7/8 is 223.1 and gives 0xDF; 255 / 16 is 15.9 and gives 0x10, where truncation would
    // give 0x0F. The value therefore fixes the rounding as well as the weights.
    EXPECT_EQ(color_at(context, 0, 0), 0xFF1010DFu); // weights 7/8, 1/16, 1/16
}

// Texture coordinates are divided by the interpolated q, so a q of zero leaves no texel to fetch
// and the pixel is dropped. Without a texture q plays no part, and the same vertices draw
// normally.
TEST_F(ScanSetupTest, ZeroQSkipsTexturedPixelsOnly) {
    context.textured = true;
    context.texture = make_texture(1, 1, {0xFF00FF00});
    ScreenVertex a = at(0, 0), b = at(4, 0), c = at(0, 4);
    a.q = b.q = c.q = 0;
    setup(a, b, c);
    draw_all();
    EXPECT_EQ(stats.pixels_written, 0u);
    context.textured = false;
    // A triangle record has a textured flag of its own, so the triangle is set up again after the
    // context changes.
    triangles.clear();
    setup(a, b, c);
    draw_all();
    EXPECT_GT(stats.pixels_written, 0u);
    EXPECT_EQ(color_at(context, 0, 0), 0xFF101010u);
}

// Both corners have x = 2, so a u step per column would divide by zero. The first corner's u of
// 2.5 has to hold for the whole row, which selects texel 2, the colour 0xFF000003. The columns 0
// to 3 are passed explicitly, since the corners span none.
TEST_F(ScanSetupTest, ZeroWidthRectangleKeepsTheFirstCornerU) {
    context.textured = true;
    context.texture = make_texture(4, 1, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004});
    // With this function the texel reaches the buffer unchanged, so the colour read back tells
    // which texel was fetched.
    context.texture_function = 3;
    ScreenVertex a = at(2, 0), b = at(2, 4);
    a.u = 2.5f;
    b.u = 0.0f;
    // Stays below 1, so v remains within the texture's only row down to the second corner.
    b.v = 0.9f;
    RectangleRowsJob job = make_rectangle_rows_job(memory, context, a, b, 0, 3);
    rasterize_rectangle_rows(job, 0, 3, stats);
    for (std::int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(color_at(context, x, 2), 0xFF000003u) << x;
    }
    // Interpolated q of 0 draws nothing.
    a.q = b.q = 0;
    job = make_rectangle_rows_job(memory, context, a, b, 0, 3);
    GeRasterStats none;
    rasterize_rectangle_rows(job, 4, 5, none);
    EXPECT_EQ(none.pixels_written, 0u);
    // Four columns by two rows are counted as tested although nothing is written. The triangle
    // rule further down differs: there a pixel with zero q is dropped before it is counted.
    EXPECT_EQ(none.pixels_tested, 8u);
}

TEST_F(ScanSetupTest, RectangleColumnsStopAtTheStrideNearTheTopOfEdram) {
    // A colour buffer ending at the last byte of EDRAM's window and a scissor reaching column 1023.
    context.framebuffer_address = orvix::edram_window_end - raster_stride * 4 * raster_rows;
    // Narrower than the colour stride of 64, so that a column range can fit the colour buffer and
    // still not fit the depth buffer.
    context.depth_stride = 16;
    context.scissor_x1 = 1023;
    attach_views(context);
    ASSERT_NE(context.host_framebuffer, nullptr);
    std::int32_t first = 0;
    std::int32_t last = 1023;
    clamp_rectangle_columns(context, first, last);
    EXPECT_EQ(last, 63);
    // The last two arguments ask for colour and for depth. Columns 0 to 63 overrun the depth
    // stride of 16, so the range fits only when depth is left out; columns 0 to 15 fit both.
    EXPECT_FALSE(rectangle_fill_fits(context, first, last, true, true));
    EXPECT_TRUE(rectangle_fill_fits(context, first, last, true, false));
    EXPECT_TRUE(rectangle_fill_fits(context, 0, 15, true, true));
    // The job is given column 1023, not the clamped 63, so the limit has to hold inside the job as
    // well. A write at column 64 would land in the next row, or past the end of the window in the
    // last one.
    RectangleRowsJob job =
        make_rectangle_rows_job(memory, context, at(0, 0, 0xFF00FF00), at(1024, 32, 0xFF00FF00), 0, 1023);
    rasterize_rectangle_rows(job, 0, static_cast<std::int32_t>(raster_rows) - 1, stats);
    // Exactly one write per pixel of the buffer: no column is missing, and none past the stride is
    // counted.
    EXPECT_EQ(stats.pixels_written, raster_stride * raster_rows);
    EXPECT_EQ(memory.read32(orvix::edram_window_end - 4), 0xFF00FF00u);
}

// Rectangle rows through the host views draw what they draw through guest memory: random corners over contexts
// that vary the texture (nearest and bilinear), the texture function, the alpha and depth tests, depth writes,
// blending, the write mask, the pixel format and clear mode.
TEST_F(ScanSetupTest, RectangleRowsThroughHostViewsDrawAsThroughGuestMemory) {
    std::uint32_t seed = 7;
    // A linear congruential step that updates seed and returns it, so setting seed again replays
    // the same sequence.
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    // Keeps the upper 24 bits, which a float holds exactly, and divides by 2^24: the result lies
    // in [0, 1) and cannot round up to 1.
    const auto unit = [&] { return static_cast<float>(next() >> 8) / 16777216.0f; };
    for (std::uint32_t i = 0; i < 16 * 16; ++i) {
        memory.write32(raster_texture_address + i * 4, next());
    }
    const std::uint32_t bytes = raster_stride * raster_rows * 4;
    int rounds_writing = 0;
    for (int round = 0; round < 40; ++round) {
        // Draws one round from a full reset: both buffers, the context and the seed are set again,
        // so the two calls differ only in whether host views are attached.
        const auto draw = [&](bool host_views) {
            for (std::uint32_t i = 0; i < bytes; i += 4) {
                memory.write32(raster_color_address + i, i * 0x01030507u);
                memory.write32(raster_depth_address + i / 2, 0x75307530u); // 30000
            }
            // The settings repeat with different periods, so 40 rounds combine them in many ways.
            // Round 2, for one, has a bilinear texture and blending but no depth test.
            context = make_context(host_views, round % 9 == 8 ? 1 : 3);
            context.textured = round % 4 != 0;
            context.texture = make_texture(16, 16, {});
            context.texture.bilinear = round % 4 == 2;
            context.texture.clamp_u = round % 3 == 0;
            // The texture gets its views only in this pass; in the other the texels too are read
            // through guest memory.
            if (host_views) {
                attach_texture_views(memory, context.texture);
            }
            context.texture_function = static_cast<std::uint32_t>(round % 5);
            context.texture_alpha = round % 3 != 1;
            context.alpha_test_enabled = round % 2 == 1;
            context.alpha_function = static_cast<std::uint32_t>(round % 8);
            context.alpha_reference = 0x80;
            context.alpha_mask = 0xFF;
            context.depth_test_enabled = round % 3 != 2;
            context.depth_function = static_cast<std::uint32_t>(round / 3 % 8);
            context.depth_write_enabled = round % 5 != 0;
            context.blend_enabled = round % 4 != 3;
            context.source_factor = 2;
            context.destination_factor = 3;
            context.write_mask = round % 6 == 5 ? 0x0000FF0Fu : 0;
            context.clear_mode = round % 13 == 12;
            context.clear_depth_update = context.clear_color_update = true;
            // Restarts the sequence, so both passes of a round draw the same six rectangles,
            // whatever the texture fill or the previous pass consumed.
            seed = static_cast<std::uint32_t>(round) * 977u;
            GeRasterStats s;
            for (int n = 0; n < 6; ++n) {
                // x starts between -8 and 32 and y between -4 and 26, so some rectangles cross the
                // left or top border. Depth runs from 20000 to 40000 around the buffer's 30000, so
                // comparisons go both ways.
                ScreenVertex a = at(unit() * 40 - 8, unit() * 30 - 4, next(), 20000 + unit() * 20000);
                // The offsets from a are not negative, so b stays right of and below a, and the
                // column and row ranges run forwards.
                ScreenVertex b = at(a.x + unit() * 30, a.y + unit() * 20, next(), 20000 + unit() * 20000);
                a.u = unit() * 20 - 2, a.v = unit() * 20 - 2, b.u = unit() * 20, b.v = unit() * 20;
                // Two of the six rectangles (n = 0 and 3) get a q between 0.5 and 1.5 at one
                // corner, so q changes across them and the division matters.
                b.q = n % 3 == 0 ? 0.5f + unit() : 1.0f;
                // Rounds outwards to whole columns. The result can be as low as -8 or lie beyond
                // the buffer, so it must be clamped before the job is built.
                std::int32_t first = static_cast<std::int32_t>(std::floor(a.x));
                std::int32_t last = static_cast<std::int32_t>(std::ceil(b.x));
                clamp_rectangle_columns(context, first, last);
                const RectangleRowsJob job = make_rectangle_rows_job(memory, context, a, b, first, last);
                // The rows are passed without clamping and can start at -4; rows outside the
                // buffer are left to the rasteriser to drop.
                rasterize_rectangle_rows(job, static_cast<std::int32_t>(a.y), static_cast<std::int32_t>(b.y), s);
            }
            // Colour takes one word per pixel and depth, at 16 bits, one word per two pixels. The
            // two counters follow, with pixels_written last because the caller reads it with
            // back().
            std::vector<std::uint32_t> out(bytes / 4 + bytes / 8);
            for (std::uint32_t i = 0; i < bytes / 4; ++i) {
                out[i] = memory.read32(raster_color_address + i * 4);
            }
            for (std::uint32_t i = 0; i < bytes / 8; ++i) {
                out[bytes / 4 + i] = memory.read32(raster_depth_address + i * 4);
            }
            out.push_back(static_cast<std::uint32_t>(s.pixels_tested));
            out.push_back(static_cast<std::uint32_t>(s.pixels_written));
            return out;
        };
        const std::vector<std::uint32_t> expected = draw(false);
        rounds_writing += expected.back() > 0 ? 1 : 0;
        EXPECT_TRUE(draw(true) == expected) << "round " << round;
    }
    // Equal results would prove little if both passes drew nothing, so at least 30 of the 40
    // rounds must write pixels.
    EXPECT_GE(rounds_writing, 30);
}

TEST_F(ScanSetupTest, FillWritesColourAndDepthRows) {
    RectangleFillJob job;
    job.write_color = job.write_depth = true;
    job.context = &context;
    job.framebuffer_stride = raster_stride;
    // The first column and a count of 3 cover columns 2, 3 and 4. Over rows 1 and 2, both
    // inclusive, that makes 6 pixels; the checks below probe just inside and just outside this
    // block.
    job.first_column = 2;
    job.bytes_per_pixel = 4;
    job.pixel_format = 3;
    job.color32 = 0x80112233;
    job.column_count = 3;
    job.depth = 0x1234;
    fill_rectangle_rows(job, 1, 2, stats);
    EXPECT_EQ(stats.pixels_written, 6u);
    EXPECT_EQ(color_at(context, 1, 1), 0u);
    EXPECT_EQ(color_at(context, 2, 1), 0x80112233u);
    EXPECT_EQ(color_at(context, 4, 2), 0x80112233u);
    EXPECT_EQ(color_at(context, 5, 2), 0u);
    EXPECT_EQ(depth_at(4, 2), 0x1234u);
    EXPECT_EQ(depth_at(4, 3), 0u);
}

TEST_F(ScanSetupTest, PointsNeedPositiveWInsideTheInclusiveBound) {
    struct Case {
        float x, w;
        bool drawn;
    };
    // A positive w is a condition of its own: x = 0 with w = 0 lies within the bound, yet it is
    // dropped. The bound is inclusive on both sides, so x = w and x = -w draw, while 1.01 against
    // 1 does not.
    const Case cases[] = {{0, 0, false}, {0, -1, false}, {1.0f, 1, true}, {1.01f, 1, false}, {-0.5f, 0.5f, true}};
    for (const Case& c : cases) {
        GeRasterStats s;
        rasterize_point(memory, registers, context, at(c.x, 0, 0xFF000001, 0, c.w), false, s);
        EXPECT_EQ(s.pixels_written, c.drawn ? 1u : 0u) << c.x << " w " << c.w;
    }
    // Clip (1, 0) goes to 8 + 8 x 1 = 16 and 8 + 8 x 0 = 8. The point on the inclusive bound thus
    // lands one column right of the 16 that the viewport covers, and it is still drawn.
    EXPECT_EQ(color_at(context, 16, 8), 0xFF000001u);
}

// Both ends fall in pixel (0, 0). Each end is drawn, without merging equal pixels, so the counter
// reads 2 and additive blending doubles 0x10 to 0x20.
TEST_F(ScanSetupTest, ShortLineDrawsBothEndsOnOnePixel) {
    additive();
    rasterize_line(memory, registers, context, at(0.2f, 0.2f), at(0.7f, 0.9f), true, stats);
    EXPECT_EQ(stats.pixels_written, 2u);
    EXPECT_EQ(color_at(context, 0, 0), 0xFF202020u);
}

// One end has w = -1. The line is not cut at the eye to keep its visible part: no pixel of it is
// even tested.
TEST_F(ScanSetupTest, LineWithAnEndBehindTheEyeIsDropped) {
    rasterize_line(memory, registers, context, at(0, 0), at(0.5f, 0.5f, 0xFF101010, 0, -1), false, stats);
    EXPECT_EQ(stats.pixels_tested, 0u);
}

TEST_F(ScanSetupTest, HugeAndNonFiniteLinesFinishAtOnce) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A billion columns long, but only the part over the 64 columns of the buffer may cost work.
    // The bounds below leave a few pixels of slack at the ends instead of fixing an exact count.
    rasterize_line(memory, registers, context, at(0, 0.5f), at(1e9f, 0.5f), true, stats);
    EXPECT_GE(stats.pixels_written, 60u);
    EXPECT_LE(stats.pixels_written, 66u);
    EXPECT_EQ(color_at(context, 10, 0), 0xFF101010u);
    GeRasterStats s;
    rasterize_line(memory, registers, context, at(0, 0), at(inf, 3), true, s);
    rasterize_line(memory, registers, context, at(nan, 0), at(5, 3), true, s);
    rasterize_line(memory, registers, context, at(-1e30f, -1e30f), at(1e30f, 1e30f), true, s);
    // Sums up three lines: one with an infinite end, one with a NaN and one whose length overflows
    // when squared. The limit does not fix which pixels appear; it rules out a runaway walk.
    EXPECT_LE(s.pixels_written, 40u);
}

TEST_F(ScanSetupTest, CrossingXEqualsWBecomesTwoTrianglesSharingP0) {
    // V1 lies outside x = w: the kept part is a quadrilateral.
    setup(at(0, 0), at(3, 0), at(0, 0.5f), false);
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[0].v[0].x, triangles[1].v[0].x);
    EXPECT_EQ(triangles[0].v[0].y, triangles[1].v[0].y);
    // The quadrilateral is split as a fan from P0: (P0, P1, P2) and (P0, P2, P3). P2 is the third
    // vertex of the first triangle and the second of the other, so the two meet along P0-P2
    // without a gap.
    EXPECT_EQ(triangles[0].v[2].x, triangles[1].v[1].x);
    // Every vertex ended up at or left of the right edge of the screen (x = 16).
    for (const GeRasterTriangle& t : triangles) {
        for (const ScreenVertex& v : t.v) {
            // The bound includes 16 itself, because the new vertices lie on the plane x = w, which
            // maps to 8 + 8 = 16.
            EXPECT_LE(v.x, 16.0f);
        }
    }
}

TEST_F(ScanSetupTest, DegenerateAndNonFiniteTrianglesAreDropped) {
    const float inf = std::numeric_limits<float>::infinity();
    setup(at(0, 0), at(1e-4f, 0), at(0, 1e-5f)); // area 1e-9
    setup(at(0, 0), at(inf, 0), at(0, 4));
    setup(at(std::numeric_limits<float>::quiet_NaN(), 0), at(4, 0), at(0, 4));
    setup(at(0, 0), at(0, 0, 0xFF101010, 0, 0), at(0, 0.5f), false); // w = 0 fails the viewport step
    EXPECT_TRUE(triangles.empty());
    // The products reach 2e30 x 2e30 = 4e60, beyond the float limit of about 3.4e38, although each
    // coordinate is finite.
    setup(at(-1e30f, -1e30f), at(1e30f, -1e30f), at(0, 1e30f)); // the area overflows
    EXPECT_TRUE(triangles.empty());
    // Huge but finite screen coordinates set up a box clipped to the scissor.
    setup(at(-1e18f, -1e18f), at(0, 1e18f), at(1e18f, -1e18f));
    // Here the area is about 2e18 x 2e18 = 4e36, which a float still holds, so the triangle is
    // kept. Its box must already be cut to the buffer, or draw_all would walk an enormous range.
    ASSERT_EQ(triangles.size(), 1u);
    for (const GeRasterTriangle& t : triangles) {
        EXPECT_GE(t.x0, 0);
        EXPECT_LE(t.x1, static_cast<std::int32_t>(raster_stride) - 1);
    }
    draw_all();
}

TEST_F(ScanSetupTest, CullTable) {
    struct Case {
        bool enable, direction, clear, negative, kept;
    };
    // With culling on, direction 0 drops negative areas and direction 1 positive ones. Culling
    // off, or clear mode on, keeps the triangle whatever its winding.
    const Case cases[] = {{false, false, false, true, true}, {true, false, false, true, false},
                          {true, false, false, false, true}, {true, true, false, false, false},
                          {true, true, false, true, true},   {true, false, true, true, true}};
    for (const Case& c : cases) {
        registers.words[0x1D] = c.enable;
        registers.words[0x9B] = c.direction;
        registers.words[0xD3] = c.clear;
        triangles.clear();
        GeRasterStats s;
        const ScreenVertex a = at(0, 0), b = at(4, 0), d = at(0, 4);
        if (c.negative) {
            // The order a, b, d gives the area 0 x 0 - 4 x 4 = -16; swapping the last two vertices
            // gives +16 for the same pixels.
            clip_and_setup_triangle(registers, context, a, b, d, true, s, triangles, false);
        } else {
            clip_and_setup_triangle(registers, context, a, d, b, true, s, triangles, false);
        }
        ASSERT_EQ(triangles.size(), c.kept ? 1u : 0u) << c.enable << c.direction << c.clear << c.negative;
        // A dropped triangle must be counted as culled, which tells it apart from one rejected as
        // degenerate.
        EXPECT_EQ(s.culled_triangles, c.kept ? 0u : 1u);
        if (c.kept) {
            EXPECT_EQ(triangles[0].area < 0, c.negative);
        }
    }
}

TEST_F(ScanSetupTest, DepthPastTheFarPlaneClampsWithoutDepthClipping) {
    context.depth_test_enabled = true;
    context.depth_function = 1;
    // z = 70 w gives screen depth 1000 + 70 x 1000.
    setup(at(-1, -1, 0xFF101010, 70), at(1, -1, 0xFF101010, 70), at(-1, 1, 0xFF101010, 70), false);
    ASSERT_EQ(triangles.size(), 1u);
    draw_all();
    // 71000 does not fit 16 bits; it must stop at 65535, since keeping only the low bits would
    // give 5464.
    EXPECT_EQ(depth_at(1, 1), 65535u);
    // With depth clipping it is gone.
    registers.words[0x1C] = 1;
    triangles.clear();
    setup(at(-1, -1, 0xFF101010, 70), at(1, -1, 0xFF101010, 70), at(-1, 1, 0xFF101010, 70), false);
    EXPECT_TRUE(triangles.empty());
}

// The last argument asks for records meant for the GPU. They are appended without a pixel box, so
// x1 stays 0 although the triangle reaches x = 4. An invalid context appends nothing, and the size
// stays at 1.
TEST_F(ScanSetupTest, GpuRecordsNeedOnlyAValidContext) {
    clip_and_setup_triangle(registers, context, at(0, 0), at(4, 0), at(0, 4), true, stats, triangles, true);
    ASSERT_EQ(triangles.size(), 1u);
    EXPECT_EQ(triangles[0].x1, 0);
    context.valid = false;
    clip_and_setup_triangle(registers, context, at(0, 0), at(4, 0), at(0, 4), true, stats, triangles, true);
    EXPECT_EQ(triangles.size(), 1u);
}

// The band rasteriser against the per-pixel rule written out plainly (every box pixel's three edge functions, the
// weights, 1/W, Q, early depth and the channel rounding, then shade_pixel): random triangles of every orientation,
// slivers, flat ones, ones of one colour and ones whose edges are too large or not finite, over several contexts,
// draw the same colour and depth bytes and count the same pixels.
TEST_F(ScanSetupTest, BandRasteriserMatchesThePlainPixelRule) {
    // The reference: one pixel at a time, with no spans or shared steps. It draws into the
    // fixture's memory and counts in stats, as the builds do, so results can be compared byte for
    // byte.
    const auto plain = [&](const GeRasterTriangle& t, std::int32_t first_row, std::int32_t last_row) {
        for (std::int32_t y = std::max(t.y0, first_row); y <= std::min(t.y1, last_row); ++y) {
            for (std::int32_t x = t.x0; x <= t.x1; ++x) {
                float e[3];
                for (int k = 0; k < 3; ++k) {
                    // Signed distance of the pixel centre from edge k, scaled by the edge's
                    // length. For corners (0, 0), (8, 0), (0, 8) the area is -64, and at pixel (0,
                    // 0) e[0] = -7.5 x 8 + 0.5 x 8 = -56, so vertex 0 weighs 7/8.
                    e[k] = (static_cast<float>(x) + 0.5f - t.edge_x[k]) * t.edge_dy[k] -
                           (static_cast<float>(y) + 0.5f - t.edge_y[k]) * t.edge_dx[k];
                }
                // The area's sign tells which side is inside, and zero is inside for both. A NaN
                // edge fails each comparison and so is not out; the check of w below drops such a
                // pixel.
                const bool out = t.area > 0 ? (e[0] < 0 || e[1] < 0 || e[2] < 0) : (e[0] > 0 || e[1] > 0 || e[2] > 0);
                if (out) {
                    continue;
                }
                float p[3];
                for (int k = 0; k < 3; ++k) {
                    // Each weight is multiplied by its vertex's 1/W; the sum w is then the
                    // interpolated 1/W by which the attributes are divided.
                    p[k] = e[k] / t.area * t.v[k].inv_w;
                }
                const float w = p[0] + p[1] + p[2];
                if (!std::isfinite(w) || std::fabs(w) < 1e-20f) {
                    continue;
                }
                const float q = t.textured ? p[0] * t.v[0].q + p[1] * t.v[1].q + p[2] * t.v[2].q : 1.0f;
                if (!std::isfinite(q) || std::fabs(q) < 1e-20f) {
                    continue;
                }
                // Depth uses the plain screen weights, without 1/W, unlike the colour and the
                // texture coordinates.
                const float z = e[0] / t.area * t.v[0].z + e[1] / t.area * t.v[1].z + e[2] / t.area * t.v[2].z;
                if (t.early_depth) {
                    // Pixels outside the scissor leave before the counter, so pixels_tested counts
                    // only those that reach the depth test. The flag passed to shade_pixel at the
                    // end tells it that this step is done.
                    if (!pixel_in_scissor(context, x, y)) {
                        continue;
                    }
                    ++stats.pixels_tested;
                    if (!depth_test(memory, context, x, y, depth16(z), false)) {
                        continue;
                    }
                }
                const float u = t.textured ? (p[0] * t.v[0].u + p[1] * t.v[1].u + p[2] * t.v[2].u) / q : 0.0f;
                const float v = t.textured ? (p[0] * t.v[0].v + p[1] * t.v[1].v + p[2] * t.v[2].v) / q : 0.0f;
                std::uint32_t color = t.flat_color;
                if (!t.flat) {
                    color = 0;
                    for (int c = 0; c < 4; ++c) {
                        float n = 0;
                        for (int k = 0; k < 3; ++k) {
                            // The sum starts with vertex 0 and adds the others in order. Float
                            // addition depends on its order, and a different one could move a
                            // channel across a rounding step.
                            n = k == 0 ? p[0] * static_cast<float>((t.v[0].color >> (8 * c)) & 0xFF)
                                       : n + p[k] * static_cast<float>((t.v[k].color >> (8 * c)) & 0xFF);
                        }
                        color |= round_to_byte(n / w) << (8 * c);
                    }
                }
                shade_pixel(memory, context, x, y, z, u, v, color, stats, t.early_depth);
            }
        }
    };
    std::uint32_t seed = 99;
    const auto unit = [&] { return static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f; };
    // n selects the special shapes by its remainders, and one n can match several, with later
    // blocks overwriting earlier ones. Area, box and edges are derived only after the last change
    // to the vertices.
    const auto random_triangle = [&](int n) {
        GeRasterTriangle t;
        // Most coordinates lie between -10 and 30; each seventh triangle spreads from -100 to 300,
        // so it can cover the buffer or miss it.
        const float scale = n % 7 == 0 ? 400.0f : 40.0f;
        for (ScreenVertex& v : t.v) {
            v.x = unit() * scale - scale / 4;
            v.y = unit() * scale - scale / 4;
            v.z = unit() * 70000.0f - 1000.0f;
            // Each fifth triangle draws 1/W from [-1, 3), so signs can mix within it and the
            // interpolated value can pass through zero.
            v.inv_w = n % 5 == 0 ? unit() * 4.0f - 1.0f : 0.25f + unit();
            // unit() carries 24 bits, enough for three channels, so alpha comes from a second
            // call.
            v.color =
                static_cast<std::uint32_t>(unit() * 16777216.0f) | (static_cast<std::uint32_t>(unit() * 256) << 24);
            v.u = unit() * 48.0f - 8.0f;
            v.v = unit() * 48.0f - 8.0f;
            v.q = 0.5f + unit();
        }
        t.textured = context.textured;
        t.early_depth = n % 4 != 0;
        if (n % 11 == 0) { // a sliver: the third vertex nearly on the first edge
            t.v[2].x = t.v[0].x + (t.v[1].x - t.v[0].x) * 0.5f + 1e-3f;
            t.v[2].y = t.v[0].y + (t.v[1].y - t.v[0].y) * 0.5f;
        }
        if (n % 17 == 0) { // a right triangle on whole pixels: weights in sixteenths, so channels meet halves
            const float ox = static_cast<float>(n % 40);
            const float oy = static_cast<float>(n % 20);
            const float corner[3][2] = {{ox, oy}, {ox + 8, oy}, {ox, oy + 8}};
            for (int k = 0; k < 3; ++k) {
                t.v[k].x = corner[k][0];
                t.v[k].y = corner[k][1];
                t.v[k].inv_w = 1;
            }
            t.v[0].color = 0x7F310903;
            t.v[1].color = 0x01FF0000;
            t.v[2].color = 0x00000105;
        }
        if (n % 6 == 1) { // one colour at every vertex
            t.v[1].color = t.v[2].color = t.v[0].color;
            if (n % 12 == 1) { // weights so large that p_k c overflows
                for (ScreenVertex& v : t.v) {
                    // 1/W lies between 1e36 and 3e36. At 2e36, a full channel gives 2e36 x 255 =
                    // 5.1e38, past the float limit, while the sum of the weights stays finite and
                    // passes the check of w.
                    v.inv_w = (0.5f + unit()) * 2e36f;
                }
            } else { // 1/W of both signs: W is -2^-24 in the column of pixels where vertex 1 weighs one half exactly
                // The half puts the corners on pixel centres, so the weights are eighths. Four
                // columns in, vertex 1 weighs 1/2 and W = 1/2 - 1/2 x (1 + 2^-23) = -2^-24: tiny,
                // but far above the 1e-20 cut-off, so the pixel is drawn.
                const float ox = static_cast<float>(n % 40) + 0.5f;
                const float oy = static_cast<float>(n % 20) + 0.5f;
                const float corner[3][2] = {{ox, oy}, {ox + 8, oy}, {ox, oy + 8}};
                const float inverse_w[3] = {1.0f, -1.0f - 0x1p-23f, 1.0f};
                for (int k = 0; k < 3; ++k) {
                    t.v[k].x = corner[k][0];
                    t.v[k].y = corner[k][1];
                    t.v[k].inv_w = inverse_w[k];
                }
            }
        }
        if (n % 10 == 3) { // texel coordinates past 2^31, where floor no longer fits 32 bits
            t.v[1].u = 3e9f;
            t.v[2].v = -5e9f;
        }
        if (n % 19 == 0) { // level at the depth buffer's starting value, where < and <=, = and != part
            for (ScreenVertex& v : t.v) {
                v.z = 30000.25f;
            }
        }
        if (n % 13 == 0) {
            // Multiples of 26 get a NaN and the other multiples of 13 a huge x. This comes after
            // the shape blocks so that they cannot overwrite it.
            t.v[1].x = n % 26 == 0 ? std::numeric_limits<float>::quiet_NaN() : 3e12f;
        }
        const ScreenVertex &a = t.v[0], &b = t.v[1], &c = t.v[2];
        t.flat = n % 3 == 0;
        t.flat_color = c.color;
        t.area = (b.y - a.y) * (c.x - a.x) - (b.x - a.x) * (c.y - a.y);
        // Limits each bound before the cast, because converting a float outside the integer's
        // range is undefined. A bound of 3e12 becomes the limit, and one that is not finite opens
        // the box to that side of the buffer.
        const auto box = [](float lo, float hi, std::int32_t limit, std::int32_t& first, std::int32_t& last) {
            first = std::isfinite(lo) ? std::max<std::int32_t>(0, static_cast<std::int32_t>(std::max(lo, -1.0f))) : 0;
            last = std::isfinite(hi) ? static_cast<std::int32_t>(std::min(hi, static_cast<float>(limit))) : limit;
        };
        box(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), static_cast<std::int32_t>(raster_stride) - 1, t.x0,
            t.x1);
        box(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), static_cast<std::int32_t>(raster_rows) - 1, t.y0,
            t.y1);
        // Edge k joins the two vertices other than k, so e[k] / area is the weight of vertex k.
        // Any other pairing would give the attributes to the wrong vertices.
        const ScreenVertex* origin[3] = {&b, &c, &a};
        const ScreenVertex* end[3] = {&c, &a, &b};
        for (int k = 0; k < 3; ++k) {
            t.edge_x[k] = origin[k]->x;
            t.edge_y[k] = origin[k]->y;
            t.edge_dx[k] = end[k]->x - origin[k]->x;
            t.edge_dy[k] = end[k]->y - origin[k]->y;
        }
        return t;
    };
    const std::uint32_t bytes = raster_stride * raster_rows * 4;
    // Reads a region and zeroes it, so each run starts from the same empty colour buffer. Depth is
    // zeroed as well, which is why fill_depth must run before the next draw.
    const auto snapshot = [&](std::uint32_t address, std::uint32_t size) {
        std::vector<std::uint8_t> out(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            out[i] = static_cast<std::uint8_t>(memory.read8(address + i));
        }
        for (std::uint32_t i = 0; i < size; i += 4) {
            memory.write32(address + i, 0);
        }
        return out;
    };
    for (std::uint32_t i = 0; i < 16 * 20; ++i) {
        memory.write32(raster_texture_address + i * 4, static_cast<std::uint32_t>(unit() * 16777216.0f) * 251u);
    }
    GeTextureLevel texture = make_texture(16, 16, {});
    // Rows lie 20 texels apart though the texture is 16 wide: texel (0, 1) is at index 20. Code
    // that used the width as the pitch would fetch index 16 and fail the comparison.
    texture.buffer_width = 20;
    for (int round = 0; round < 60; ++round) {
        // The context by round: untextured; nearest and bilinear textures through the host views with a depth test,
        // a write mask and clamping; and all of it again without host views.
        context = make_context(round % 8 < 6);
        context.textured = round % 4 != 0;
        context.texture = texture;
        context.texture.bilinear = round % 4 == 2;
        context.texture.clamp_u = context.texture.clamp_v = round % 4 == 3;
        // Uses the same condition as make_context above, so a round has host views for both
        // buffers and texture or for neither. Rounds 6 and 7 of each eight run the bilinear and
        // the clamped texture without them.
        if (round % 8 < 6) {
            attach_texture_views(memory, context.texture);
        }
        context.depth_test_enabled = round % 2 == 1;
        // The depth buffer starts at 30000 each time, which every function passes for some z.
        const std::uint32_t functions[] = {1, 6, 7, 3, 5, 4};
        // The depth test is on only in odd rounds, so the index advances every two rounds: rounds
        // 1, 3, 5, 7, 9 and 11 take the six functions in turn.
        context.depth_function = functions[round / 2 % 6];
        context.depth_write_enabled = round % 5 != 4;
        context.texture_function = static_cast<std::uint32_t>(round % 5);
        context.texture_alpha = round % 7 < 4;
        context.color_doubling = round % 11 < 5;
        context.write_mask = round % 3 == 0 ? 0x00FF00F0u : 0;
        context.blend_enabled = round % 3 != 2;
        context.source_factor = 2;
        context.destination_factor = round % 7 < 5 ? 3 : 4;
        std::vector<GeRasterTriangle> list;
        for (int n = 0; n < 25; ++n) {
            // n runs on across the rounds, from 0 to 1499, so the special shapes meet different
            // contexts instead of repeating in each round.
            list.push_back(random_triangle(round * 25 + n));
        }
        // Each fourth round draws only rows 5 to 20, so the band cuts through triangles whose
        // boxes reach further.
        const std::int32_t first = round % 4 == 0 ? 5 : 0;
        const std::int32_t last = round % 4 == 0 ? 20 : static_cast<std::int32_t>(raster_rows) - 1;
        const auto fill_depth = [&] {
            for (std::uint32_t i = 0; i < bytes / 2; i += 2) {
                memory.write16(raster_depth_address + i, 30000);
            }
        };
        stats = {};
        fill_depth();
        for (const GeRasterTriangle& t : list) {
            plain(t, first, last);
        }
        ASSERT_GT(stats.pixels_written, 0u) << "round " << round;
        // The counters are copied before the loop over the builds, which resets stats for each
        // one.
        const std::uint64_t expected_tested = stats.pixels_tested;
        const std::uint64_t expected_written = stats.pixels_written;
        const std::vector<std::uint8_t> expected_color = snapshot(raster_color_address, bytes);
        const std::vector<std::uint8_t> expected_depth = snapshot(raster_depth_address, bytes / 2);
        for (const BandBuild& build : band_builds()) {
            stats = {};
            fill_depth();
            // The list is drawn in the same order as for the reference, because blending and the
            // depth test make each pixel depend on what was drawn before.
            for (const GeRasterTriangle& t : list) {
                build.rasterize(memory, context, t, first, last, stats);
            }
            const std::string where = std::string(build.name) + ", round " + std::to_string(round);
            EXPECT_EQ(stats.pixels_tested, expected_tested) << where;
            EXPECT_EQ(stats.pixels_written, expected_written) << where;
            EXPECT_TRUE(snapshot(raster_color_address, bytes) == expected_color) << "colour, " << where;
            EXPECT_TRUE(snapshot(raster_depth_address, bytes / 2) == expected_depth) << "depth, " << where;
        }
    }
}

// A draw that samples its own colour buffer sees every pixel written before it in the row: here each pixel takes
// the texel to its left, so a row's run fills with what stood left of it before the draw.
TEST_F(ScanSetupTest, ADrawSamplingItsOwnTargetReadsThePixelsItWroteBefore) {
    context.textured = true;
    context.texture = make_texture(16, 16, {});
    context.texture.texture_address = raster_color_address;
    context.texture.buffer_width = raster_stride;
    attach_texture_views(memory, context.texture);
    context.texture_function = 3;
    context.texture_alpha = true;
    ScreenVertex a = at(0, 0), b = at(16, 0), c = at(0, 16);
    // u runs from -1 at x = 0 to 15 at x = 16, so pixel x samples at x - 0.5, the texel to its
    // left. For column 0 that is texel -1, which wraps to column 15.
    a.u = c.u = -1;
    b.u = 15;
    c.v = 16;
    setup(a, b, c);
    ASSERT_EQ(triangles.size(), 1u);
    ASSERT_TRUE(triangles[0].early_depth);
    for (const BandBuild& build : band_builds()) {
        for (std::uint32_t y = 0; y < 16; ++y) {
            for (std::uint32_t x = 0; x < 16; ++x) {
                // Each pixel stores its own column and row, so the result shows where a texel came
                // from. The pattern is written again for each build, since the draw overwrites it.
                memory.write32(raster_color_address + (y * raster_stride + x) * 4, 0xFF000000u | (y << 8) | x);
            }
        }
        draw_all(&build);
        for (std::int32_t y = 0; y < 12; ++y) { // rows whose runs reach past four pixels
            // Column 0 takes 0x0F from column 15, and each later pixel copies its left neighbour's
            // new value. Texels fetched ahead of the writes would leave old columns, such as 4 at
            // x = 5. The pixel x = 15 - y is not checked, as its centre lies on the slanted edge.
            for (std::int32_t x = 0; x < 15 - y; ++x) {
                EXPECT_EQ(color_at(context, x, y), 0xFF00000Fu | (static_cast<std::uint32_t>(y) << 8))
                    << build.name << ": " << x << ", " << y;
            }
        }
    }
}

// A depth buffer over the colour buffer's rows: the host views draw what drawing pixel by pixel through guest
// memory draws.
TEST_F(ScanSetupTest, DepthOverTheColourRowsDrawsAsThroughGuestMemory) {
    const auto draw = [&](bool host_views, const BandBuild* build) {
        for (std::uint32_t i = 0; i < raster_stride * raster_rows; ++i) {
            memory.write32(raster_color_address + i * 4, i * 0x01030507u);
        }
        context = make_context(false);
        context.depth_address = raster_color_address;
        // Depth entries are half as wide as colour pixels, so twice the stride makes the rows
        // coincide. The depth of pixel x shares bytes with colour pixel x / 2: writing depth for x
        // = 10 changes half of colour pixel 5, and so the order of reads and writes shows in the
        // result.
        context.depth_stride = raster_stride * 2;
        context.depth_test_enabled = true;
        context.depth_function = 7;
        context.blend_enabled = true;
        context.source_factor = 2;
        context.destination_factor = 3;
        if (host_views) {
            // Attached only after the depth address and stride have their final values, so that
            // the views are made for the overlapping layout.
            attach_views(context);
        }
        triangles.clear();
        setup(at(0, 0, 0x80C08040, 20000), at(40, 2, 0x40FF0000, 40000), at(3, 30, 0xFF00FF00, 60000));
        draw_all(build);
        std::vector<std::uint32_t> out(raster_stride * raster_rows);
        for (std::uint32_t i = 0; i < out.size(); ++i) {
            out[i] = memory.read32(raster_color_address + i * 4);
        }
        return out;
    };
    // The reference runs without views through the directly called rasteriser; each build then has
    // to give the same words with views attached.
    const std::vector<std::uint32_t> expected = draw(false, nullptr);
    for (const BandBuild& build : band_builds()) {
        EXPECT_TRUE(draw(true, &build) == expected) << build.name;
    }
}

} // namespace
} // namespace mox::test
