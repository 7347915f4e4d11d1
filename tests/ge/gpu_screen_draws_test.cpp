// Screen-space draws handed to the renderer: software-clipped triangles and the quads of rectangle draws, with their
// batch state and colour rules. The process runs once without the colour switches, once with
// ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS and once with ORVIX_GE_GPU_FORCE_WHITE_VERTEX as well.
#include "dx12/fake/forwarding_renderer.h"
#include "ge/clipped_triangles_gpu.h"
#include "ge/draw_path_switches.h"
#include "ge/gpu_quads.h"
#include "tests/ge/recording_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace mox::test {
namespace {

// A textured rectangle draw of a CLUT8 texture at 0x08800000, buffer width 64; its two placeholder colours are
// 0xFF333EF3 (debug, type 6, two vertices) and the tint 0x58CDDB. As a six-vertex triangle list its debug colour
// is 0xFFB3B172.
GeDrawStateKey textured_key(std::uint32_t prim_type, std::uint32_t count) {
    GeDrawStateKey k;
    k.prim_type = prim_type;
    k.vertex_count = count;
    k.texture_enabled = true;
    k.texture_address = 0x08800000;
    k.texture_buffer_width = 64;
    k.texture_format = 5;
    k.texture_width = 64;
    k.texture_height = 64;
    // Function 0 is the one whose placeholder multiplies the vertex colour by the tint.
    // AQuadsColour switches to 3 for the case where the tint stands alone.
    k.texture_function = 0;
    k.through_mode = true;
    k.scissor_x2 = 479;
    k.scissor_y2 = 271;
    // Blending, alpha test, depth test, depth write and fog start switched on so that the
    // clear-mode test can see the clear turn each of them off; a key that began with them off
    // would pass without proving anything.
    k.blend_enabled = true;
    k.alpha_test_enabled = true;
    k.depth_test_enabled = true;
    k.depth_write_enabled = true;
    k.fog_enabled = true;
    return k;
}

// The alpha byte is 0 here. Expectations that use the tint alone OR in 0xFF000000, because a
// placeholder comes out opaque whatever the vertex alpha was.
constexpr std::uint32_t tint = 0x0058CDDB;
constexpr std::uint32_t rectangle_debug_color = 0xFF333EF3;
// Expected for textured, untextured, clear-mode and rehashed keys alike, as long as the type is 3
// and the count 6. A test that compares against it has to keep that type and count.
constexpr std::uint32_t triangles_debug_color = 0xFFB3B172;
// 0xFF806040 under the tint: (0x40 x 0xDB + 127) / 255, (0x60 x 0xCD + 127) / 255, (0x80 x 0x58 + 127) / 255.
constexpr std::uint32_t modulated = 0xFF2C4D37;

// What the colour switches of this run make of a draw whose own rule gives colour.
std::uint32_t under_switches(std::uint32_t colour, std::uint32_t debug_color) {
    // White is tested first because the third run has both switches set, and there white has to
    // win over the debug colour.
    if (force_white_vertex_enabled()) {
        return 0xFFFFFFFF;
    }
    return geometry_debug_colors_enabled() ? debug_color : colour;
}

ScreenVertex vertex(float x, float y, std::uint32_t colour) {
    ScreenVertex v;
    v.x = x;
    v.y = y;
    v.color = colour;
    return v;
}

GeRasterTriangle triangle(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2) {
    GeRasterTriangle t;
    t.v[0] = vertex(10, 10, c0);
    t.v[1] = vertex(20, 10, c1);
    t.v[2] = vertex(10, 20, c2);
    // The flat colour is the third corner's. It counts only once a test sets the triangle's flat
    // flag; until then the three corner colours are expected unchanged.
    t.flat_color = c2;
    return t;
}

class ScreenDraws : public ::testing::Test {
protected:
    RecordingRenderer renderer;
    // Declared after the renderer, so it is constructed later and destroyed first, and the
    // renderer it refers to outlives it.
    RecordingRendererScope scope{renderer};
};

TEST_F(ScreenDraws, ClippedTrianglesBecomeOneScreenSpaceList) {
    GeDrawStateKey key = textured_key(3, 6);
    key.texture_enabled = false;
    std::vector<GeRasterTriangle> list = {triangle(0x11111111, 0x22222222, 0x33333333),
                                          triangle(0x44444444, 0x55555555, 0x66666666)};
    // The second corner of the first triangle is staged vertex 1. Its attributes all differ from
    // each other, so two swapped fields would show, and inv_w is 1 / 2.5 so that a copied
    // reciprocal cannot pass for w.
    ScreenVertex& v = list[0].v[1];
    v.z = 1234.5f;
    v.w = 2.5f; // the clip w, not 1/w
    v.inv_w = 0.4f;
    v.u = 3;
    v.v = 4;
    v.q = 0.5f;
    v.fog = 0.25f;
    list[1].flat = true;
    submit_clipped_triangles_gpu(key, list);
    // Two triangles must give one submission of six vertices, not one submission each.
    ASSERT_EQ(renderer.draws.size(), 1u);
    const RecordingRenderer::DrawCall& d = renderer.draws[0];
    EXPECT_EQ(d.kind, RecordingRenderer::DrawCall::Kind::Triangles);
    EXPECT_EQ(d.key, key);
    ASSERT_EQ(d.vertices.size(), 6u);
    const GpuVertex& g = d.vertices[1];
    EXPECT_EQ(g.x, 20);
    EXPECT_EQ(g.y, 10);
    EXPECT_EQ(g.z, 1234.5f);
    EXPECT_EQ(g.w, 2.5f);
    EXPECT_EQ(g.u, 3);
    EXPECT_EQ(g.v, 4);
    EXPECT_EQ(g.q, 0.5f);
    EXPECT_EQ(g.fog, 0.25f);
    // The first triangle keeps its three colours. The second is flat, so its corners 0x44444444
    // and 0x55555555 disappear and 0x66666666 appears three times.
    const std::uint32_t expected[] = {0x11111111, 0x22222222, 0x33333333, 0x66666666, 0x66666666, 0x66666666};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(d.vertices[i].color, under_switches(expected[i], triangles_debug_color)) << i;
    }
}

TEST_F(ScreenDraws, NothingIsSubmittedOffTheNativePathOrWithoutTriangles) {
    renderer.mode = 0;
    submit_clipped_triangles_gpu(textured_key(3, 3), {triangle(1, 2, 3)});
    // Back on the native path, so that the empty list is the only reason left for the second call
    // to submit nothing.
    renderer.mode = 1;
    submit_clipped_triangles_gpu(textured_key(3, 3), {});
    EXPECT_TRUE(renderer.draws.empty());
}

TEST_F(ScreenDraws, AClearModeListTakesTheClearsBatchState) {
    GeDrawStateKey key = textured_key(3, 6);
    key.clear_mode = true;
    key.clear_color = true;
    key.clear_alpha = false;
    key.clear_depth = false;
    // An arbitrary mask that must not survive. The clear builds its own from its three flags:
    // colour is written and alpha is not, which gives 0xFF000000, the alpha byte alone protected.
    key.write_mask = 0x12345678;
    renderer.ready_for_draw = false;
    submit_clipped_triangles_gpu(
        key, {triangle(0x80102030, 0x80102030, 0x80102030), triangle(0x80102030, 0x80102030, 0x80102030)});
    ASSERT_EQ(renderer.draws.size(), 1u);
    const GeDrawStateKey& s = renderer.draws[0].key;
    EXPECT_EQ(s.write_mask, 0xFF000000u);
    EXPECT_FALSE(s.depth_test_enabled);
    EXPECT_FALSE(s.depth_write_enabled);
    EXPECT_FALSE(s.texture_enabled);
    EXPECT_FALSE(s.blend_enabled);
    EXPECT_FALSE(s.alpha_test_enabled);
    EXPECT_FALSE(s.fog_enabled);
    EXPECT_EQ(s.scissor_x2, 479u);
    // Texturing is off in the clear: no tint although the texture is not ready.
    EXPECT_EQ(renderer.draws[0].vertices[0].color, under_switches(0x80102030, triangles_debug_color));
}

TEST_F(ScreenDraws, ATextureThatCannotBeSampledGivesItsPlaceholderWhateverItsContents) {
    renderer.ready_for_draw = false;
    GeDrawStateKey key = textured_key(3, 6);
    // The second corner has 4 in each colour channel, which counts as near-black: it takes the
    // bare tint instead of a product that would be almost black. The others are modulated, and
    // their alpha 0x12 becomes 0xFF.
    const std::vector<GeRasterTriangle> list = {triangle(0x12806040, 0x00040404, 0x12806040),
                                                triangle(0x12806040, 0x12806040, 0x12806040)};
    submit_clipped_triangles_gpu(key, list);
    key.texture_hash = 0x1234567890ull; // other texels, same texture
    key.clut_hash = 0x55;
    submit_clipped_triangles_gpu(key, list);
    ASSERT_EQ(renderer.draws.size(), 2u);
    // Both submissions must agree although the second key has other hashes, so neither the
    // placeholder nor the debug colour may depend on the texture's contents.
    for (const RecordingRenderer::DrawCall& d : renderer.draws) {
        EXPECT_EQ(d.vertices[0].color, under_switches(modulated, triangles_debug_color));
        EXPECT_EQ(d.vertices[1].color, under_switches(tint | 0xFF000000, triangles_debug_color));
    }
    // Ready, the colours are the vertices' own, alpha included.
    renderer.ready_for_draw = true;
    submit_clipped_triangles_gpu(key, list);
    EXPECT_EQ(renderer.draws[2].vertices[0].color, under_switches(0x12806040, triangles_debug_color));
}

// A renderer whose triangle submission fails.
class ThrowingRenderer final : public ForwardingRenderer {
public:
    RecordingRenderer inner;
    ThrowingRenderer() : ForwardingRenderer(inner) {}
    // Mode 0 would end the call before the texture query or the submission is reached, and the
    // test would pass without a throw.
    std::uint8_t backend_mode() override { return 1; }
    bool texture_ready_for_draw(const GeDrawStateKey&) override { throw std::runtime_error("texture state lost"); }
    // The two overrides throw different standard exceptions at different points. An untextured
    // draw gets as far as this one, while a textured one already fails in the query, so both
    // stages are covered.
    void submit_triangles(const GeDrawStateKey&, std::span<const GpuVertex>) override { throw std::bad_alloc(); }
};

TEST(ClippedTrianglesGpu, AFailureInsideDropsTheDraw) {
    ThrowingRenderer renderer;
    RecordingRendererScope scope{renderer};
    GeDrawStateKey untextured = textured_key(3, 3);
    untextured.texture_enabled = false;
    EXPECT_NO_THROW(submit_clipped_triangles_gpu(untextured, {triangle(1, 2, 3)}));         // the submission throws
    EXPECT_NO_THROW(submit_clipped_triangles_gpu(textured_key(3, 3), {triangle(1, 2, 3)})); // the texture query
}

// The six vertices of one rectangle, A = (10, 20) and B = (30, 40).
struct QuadCorners {
    ScreenVertex a, b;
    QuadCorners() {
        // The two corners are chosen so that their means are exact in floating point: z 200, fog
        // 0.5 and q 2. That lets the rectangle test compare with plain equality. A's colour
        // differs from B's to show which one is used.
        a = vertex(10, 20, 0x11223344);
        a.z = 100;
        a.u = 1;
        a.v = 2;
        a.fog = 0.25f;
        a.q = 1;
        b = vertex(30, 40, 0x12806040);
        b.z = 300;
        b.u = 5;
        b.v = 6;
        b.fog = 0.75f;
        b.q = 3;
    }
};

TEST_F(ScreenDraws, ARectangleIsTwoTrianglesWithMixedCorners) {
    GeDrawStateKey key = textured_key(6, 2);
    key.texture_enabled = false;
    const QuadCorners c;
    submit_gpu_quads(key, std::vector<ScreenVertex>{c.a, c.b});
    ASSERT_EQ(renderer.draws.size(), 1u);
    const std::vector<GpuVertex>& q = renderer.draws[0].vertices;
    ASSERT_EQ(q.size(), 6u);
    // The order is A, (B.x, A.y), B, then A, B, (A.x, B.y). At the two mixed corners u follows x
    // and v follows y, while z, fog and q are the means of A and B, for example z = (100 + 300) /
    // 2 = 200.
    const struct {
        float x, y, z, u, v, fog, q;
    } expected[] = {
        {10, 20, 100, 1, 2, 0.25f, 1}, {30, 20, 200, 5, 2, 0.5f, 2},  {30, 40, 300, 5, 6, 0.75f, 3},
        {10, 20, 100, 1, 2, 0.25f, 1}, {30, 40, 300, 5, 6, 0.75f, 3}, {10, 40, 200, 1, 6, 0.5f, 2},
    };
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(q[i].x, expected[i].x);
        EXPECT_EQ(q[i].y, expected[i].y);
        EXPECT_EQ(q[i].z, expected[i].z);
        // The rectangle is already in screen space, so w is the constant 1; any perspective is
        // carried by q.
        EXPECT_EQ(q[i].w, 1.0f);
        EXPECT_EQ(q[i].u, expected[i].u);
        EXPECT_EQ(q[i].v, expected[i].v);
        EXPECT_EQ(q[i].fog, expected[i].fog);
        EXPECT_EQ(q[i].q, expected[i].q);
        EXPECT_EQ(q[i].color, under_switches(0x12806040, rectangle_debug_color)); // B's
    }
}

TEST_F(ScreenDraws, AQuadsQIsOneWhereItCannotDivide) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A q that is not finite or is too close to zero becomes 1. The limit lies between 1e-21 and
    // 1e-20 in magnitude, and negative values pass. The mixed q is the mean of the raw inputs and
    // is checked afterwards: 0 and 4 give 2, not the 2.5 that a replaced 1 would give, and -2 and
    // 2 give a mean of 0, hence 1.
    const struct {
        float qa, qb;
        float a, mixed, b;
    } cases[] = {
        {0, 4, 1, 2, 4},   {1e-21f, 1e-21f, 1, 1, 1}, {-1e-20f, 2, -1e-20f, 1, 2},
        {nan, 2, 1, 1, 2}, {inf, 2, 1, 1, 2},         {-2, 2, -2, 1, 2},
    };
    GeDrawStateKey key = textured_key(6, 2);
    for (const auto& c : cases) {
        renderer.draws.clear();
        QuadCorners corners;
        corners.a.q = c.qa;
        corners.b.q = c.qb;
        submit_gpu_quads(key, std::vector<ScreenVertex>{corners.a, corners.b});
        ASSERT_EQ(renderer.draws.size(), 1u);
        const std::vector<GpuVertex>& q = renderer.draws[0].vertices;
        EXPECT_EQ(q[0].q, c.a) << c.qa << " " << c.qb;
        EXPECT_EQ(q[1].q, c.mixed) << c.qa << " " << c.qb;
        EXPECT_EQ(q[2].q, c.b) << c.qa << " " << c.qb;
    }
}

TEST_F(ScreenDraws, AQuadsColour) {
    GeDrawStateKey untextured = textured_key(6, 2);
    untextured.texture_enabled = false;
    GeDrawStateKey function_3 = textured_key(6, 2);
    function_3.texture_function = 3;
    GeDrawStateKey clear = textured_key(6, 2);
    clear.clear_mode = true;
    // The near-black rule needs all three channels at 4 or below. With 0x00000005 one channel is
    // above it, so the colour is modulated: (5 x 0xDB + 127) / 255 = 4, the other channels stay 0,
    // and alpha becomes 0xFF, which makes 0xFF000004.
    const struct {
        const char* name;
        GeDrawStateKey key;
        bool ready;
        std::uint32_t b;
        std::uint32_t own; // the colour without the switches
        bool clear;
    } cases[] = {
        {"ready texture: B's", textured_key(6, 2), true, 0x12806040, 0x12806040, false},
        {"untextured: B's", untextured, false, 0x12806040, 0x12806040, false},
        {"missing texture, modulated", textured_key(6, 2), false, 0x12806040, modulated, false},
        {"missing texture, near-black", textured_key(6, 2), false, 0x00040404, tint | 0xFF000000, false},
        {"missing texture, function 3", function_3, false, 0x12806040, tint | 0xFF000000, false},
        {"missing texture, one channel above 4", textured_key(6, 2), false, 0x00000005, 0xFF000004, false},
        {"clear mode: B's whatever the switches", clear, false, 0x12806040, 0x12806040, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.draws.clear();
        renderer.ready_for_draw = c.ready;
        QuadCorners corners;
        corners.b.color = c.b;
        // A second rectangle, and a lone corner that makes none.
        submit_gpu_quads(c.key, std::vector<ScreenVertex>{corners.a, corners.b, corners.a, corners.b, corners.a});
        // Unlike a clipped list, which becomes one draw, each rectangle is a draw of its own. The
        // fifth corner has no partner and is dropped.
        ASSERT_EQ(renderer.draws.size(), 2u);
        // A rectangle clear skips the colour switches, whereas a clear-mode triangle list goes
        // through them. The clear value is data that ends up in the buffer, so it has to stay B's
        // colour here.
        const std::uint32_t colour = c.clear ? c.own : under_switches(c.own, rectangle_debug_color);
        for (const RecordingRenderer::DrawCall& d : renderer.draws) {
            // The submitted key is the batch state derived from the caller's key, so the clear
            // case is compared with the clear's state and not with the raw key.
            EXPECT_EQ(d.key, draw_batch_state(c.key));
            ASSERT_EQ(d.vertices.size(), 6u);
            for (const GpuVertex& v : d.vertices) {
                EXPECT_EQ(v.color, colour);
            }
        }
    }
}

} // namespace
} // namespace mox::test
