// The test-only shader pair does what the device tests under Wine rely on: clip-space vertices pass through,
// pre-transformed ones are mapped from screen pixels, the pixel is the vertex colour, times the texel when the texture
// flag is set (a white vertex gives the texel byte for byte), and the present shaders copy their image.
#include "tests/dx12/shader_fixture.h"

#include "base/format_hex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mox::test {
namespace {

constexpr std::uint32_t clear_color = 0x5A3C1E0F;

std::vector<std::uint32_t> texels() {
    std::vector<std::uint32_t> t(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        t[i] = (i * 16 + 3) | (250 - i * 13) << 8 | (i * 41 & 0xFF) << 16 | (255 - i * 9) << 24;
    }
    return t;
}

HarnessDraw pair_draw(HarnessDraw d, const char* vertex_entry) {
    d.vertex_spirv = test_pair_spirv("ge_wine_test", vertex_entry);
    d.fragment_spirv = test_pair_spirv("ge_wine_test", "PSMain");
    d.texture.width = 4;
    d.texture.height = 4;
    d.texture.texels = texels();
    d.clear_color = clear_color;
    return d;
}

TEST_F(ShaderTest, TestPairDrawsTheVertexColourTimesTheTexelWhenTextured) {
    struct Case {
        const char* name;
        std::uint32_t color;
        bool textured;
    };
    const Case cases[] = {
        {"untextured", 0xC0406080, false},
        {"white vertex, textured: the texel", 0xFFFFFFFF, true},
        {"grey vertex, textured", 0x80808080, true},
    };
    const std::vector<std::uint32_t> t = texels();
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        GpuVertex36 v;
        v.color = cs.color;
        PixelState pixel;
        pixel.textured = cs.textured;
        // Transform rows that would move the quad if they were applied.
        DrawTransformBlock b;
        b.rows[0] = {0.5f, 0, 0, 0.5f};
        b.transform_control = {1, 0, 1, 0};
        const HarnessResult r = run(pair_draw(ge_draw(b, pixel, quad(v, -1, 1, 1, -1), 4, 4), "VSMain"));
        for (std::uint32_t i = 0; i < 16; ++i) {
            std::uint32_t expected = cs.color;
            if (cs.textured) {
                expected = 0;
                for (int k = 0; k < 4; ++k) {
                    const float c = channel(cs.color, k) / 255.0f * (channel(t[i], k) / 255.0f);
                    expected |= static_cast<std::uint32_t>(std::lround(c * 255)) << (8 * k);
                }
            }
            EXPECT_EQ(r.color[i], expected) << "pixel " << i << ": got " << orvix::format_hex32(r.color[i]);
        }
    }
}

// A pre-transformed quad from screen pixel (0, 0) to (4, 2) on an 8 x 4 target covers its top-left 4 x 2 pixels.
TEST_F(ShaderTest, TestPairMapsPreTransformedVerticesFromScreenPixels) {
    GpuVertex36 v;
    v.color = 0xFF2040C0;
    v.w = 2; // a w other than 1 changes nothing after the divide
    DrawTransformBlock b;
    b.uv_scale_offset = {2.0f / 8, 2.0f / 4, 1.0f / 65535, 0};
    b.transform_control = {2, 0, 0, 0};
    const HarnessResult r = run(pair_draw(ge_draw(b, PixelState{}, quad(v, 0, 0, 4, 2), 8, 4), "VSMain"));
    for (std::uint32_t y = 0; y < 4; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool inside = x < 4 && y < 2;
            EXPECT_EQ(r.color[y * 8 + x], inside ? v.color : clear_color) << "pixel " << x << "," << y;
        }
    }
}

TEST_F(ShaderTest, TestPairScalesPackedVerticesAndDrawsThemWhite) {
    const auto vertex = [](std::int16_t x, std::int16_t y) {
        PackedVertex10 p;
        p.color = 0x1234;
        p.x = x;
        p.y = y;
        return p;
    };
    const PackedVertex10 a = vertex(-16384, 16384), b = vertex(16384, 16384), c = vertex(-16384, -16384),
                         d = vertex(16384, -16384);
    HarnessDraw draw = pair_draw(packed_draw(DrawTransformBlock{}, PixelState{}, {a, b, c, c, b, d}, 8, 8),
                                 "VSMainPacked0115");
    const HarnessResult r = run(draw);
    for (std::uint32_t y = 0; y < 8; ++y) {
        for (std::uint32_t x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
            EXPECT_EQ(r.color[y * 8 + x], inside ? 0xFFFFFFFFu : clear_color) << "pixel " << x << "," << y;
        }
    }
}

TEST_F(ShaderTest, TestPairPresentCopiesTheImageAndTheOverlayQuad) {
    for (const char* pixel_entry : {"PresentPS", "OverlayPS"}) {
        SCOPED_TRACE(pixel_entry);
        HarnessDraw d;
        d.vertex_spirv = test_pair_spirv("present_wine_test", "PresentVS");
        d.vertex_entry = "PresentVS";
        d.fragment_spirv = test_pair_spirv("present_wine_test", pixel_entry);
        d.fragment_entry = pixel_entry;
        d.vertex_count = 3;
        d.width = 4;
        d.height = 4;
        d.texture.width = 4;
        d.texture.height = 4;
        d.texture.texels = texels();
        const HarnessResult r = run(d);
        EXPECT_EQ(r.color, d.texture.texels);
    }
}

} // namespace
} // namespace mox::test
