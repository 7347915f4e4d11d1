// VSMain and VSMainPacked0115 on the GPU: the three transform kinds, the depth clamp and depth clipping, the
// screen-space constants at internal resolutions (the HUD's placement), texture-coordinate scale and offset, fog and
// the colour multiply-add. The constants are built as the frame replay builds them from a draw's GeDrawConstants, and
// the expected pixels come from the software path's viewport step.
#include "tests/dx12/shader_fixture.h"

#include "base/format_hex.h"
#include "ge/draw_constants.h"
#include "ge/vertex_transform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mox::test {
namespace {

constexpr std::uint32_t clear_color = 0x5A3C1E0F;
// No drawn case expects a depth of 0.5, so a pixel whose depth was not written cannot pass for a
// drawn one.
constexpr float clear_depth = 0.5f;

// The vertex constants of a hardware-transformed batch: the rows map GE pixels of a W x H target onto the whole
// render target, y down, and depth 0..65535 onto 0..1.
DrawTransformBlock hardware_transform_constants(const GeDrawConstants& c, float W, float H) {
    const auto row = [&](int j) {
        // The transform is stored by columns, so the elements of one row lie four apart.
        return std::array<float, 4>{c.transform[j], c.transform[4 + j], c.transform[8 + j], c.transform[12 + j]};
    };
    const std::array<float, 4> r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    const float sx = c.viewport_scale[0], sy = c.viewport_scale[1], sz = c.viewport_scale[2];
    const float cx = c.viewport_center[0], cy = c.viewport_center[1], cz = c.viewport_center[2];
    const float ox = c.screen_offset[0], oy = c.screen_offset[1];
    DrawTransformBlock b;
    for (int k = 0; k < 4; ++k) {
        // With the 16 x 16 viewport used below, (2 / 16) x 8 = 1 and 8 x (2 / 16) - 1 = 0, so this
        // row comes out as the plain matrix row.
        b.rows[0][k] = (2 / W) * sx * r0[k] + ((cx - ox) * (2 / W) - 1) * r3[k];
        // Negated because GE y runs down and clip y runs up. The viewport's own y scale of -8
        // cancels the sign: -(2 / 16) x -8 = 1.
        b.rows[1][k] = -(2 / H) * sy * r1[k] - ((cy - oy) * (2 / H) - 1) * r3[k];
        b.rows[2][k] = (sz / 65535) * r2[k] + (cz / 65535) * r3[k];
        b.rows[3][k] = r3[k];
    }
    b.model_to_view_z = c.eye_depth_row;
    b.uv_scale_offset = {c.texture_scale[0], c.texture_scale[1], c.texture_offset[0], c.texture_offset[1]};
    // The fog factor is (eye depth + first value) x second value, where the eye depth comes from
    // model_to_view_z.
    b.fog_parameters = {c.fog[0], c.fog[1], 0, 0};
    // The first value picks the transform kind, the second turns on clipping in place of the depth
    // clamp, and the third turns on the colour multiply-add.
    b.transform_control = {1, c.clip_enabled ? 1u : 0u, c.lighting_folded ? 1u : 0u, 0};
    b.color_mul = c.color_scale;
    b.color_add = c.color_add;
    return b;
}

// The vertex constants of a pre-transformed batch.
DrawTransformBlock screen_space_constants(float W, float H) {
    DrawTransformBlock b;
    // In this kind the field holds position and depth scales, not texture ones: an x of 480 on a
    // 480-wide target becomes 2, the full width of clip space. Texture coordinates pass through
    // unscaled.
    b.uv_scale_offset = {2 / W, 2 / H, 1.0f / 65535, 0};
    b.transform_control = {2, 0, 0, 0};
    return b;
}

// Sets the transform (by columns) from its rows.
void set_rows(GeDrawConstants& c, const std::array<std::array<float, 4>, 4>& rows) {
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) {
            c.transform[k * 4 + j] = rows[j][k];
        }
    }
}

// A 16 x 16 GE viewport centred in the usual 2048 offset space: screen x = 8 ndc x + 8, screen y = 8 - 8 ndc y.
GeDrawConstants viewport_16(float sz, float cz) {
    GeDrawConstants c;
    c.viewport_scale = {8, -8, sz};
    c.viewport_center = {2056, 2056, cz};
    c.screen_offset = {2048, 2048};
    c.texture_scale = {1, 1};
    c.clip_enabled = true;
    return c;
}

// The screen position the software path's viewport step gives a clip-space vertex.
ScreenVertex viewport_step(const GeDrawConstants& c, float x, float y, float z, float w) {
    ScreenVertex s;
    s.x = x / w * c.viewport_scale[0] + c.viewport_center[0] - c.screen_offset[0];
    s.y = y / w * c.viewport_scale[1] + c.viewport_center[1] - c.screen_offset[1];
    s.z = z / w * c.viewport_scale[2] + c.viewport_center[2];
    s.w = w;
    return s;
}

// The upper bounds are exclusive, so an empty box such as {0, 0, 0, 0} contains no pixel and
// stands for a draw that leaves nothing.
struct PixelBox {
    std::uint32_t x0, y0, x1, y1; // pixels x0 <= x < x1, y0 <= y < y1
    bool contains(std::uint32_t x, std::uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Every pixel inside the box has the colour and the depth, every other pixel the clear values.
void expect_box(const HarnessResult& r, std::uint32_t width, std::uint32_t height, const PixelBox& box,
                std::uint32_t color, float depth) {
    int wrong = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool inside = box.contains(x, y);
            const std::uint32_t got = r.color[y * width + x];
            const std::uint32_t want = inside ? color : clear_color;
            if (got != want && ++wrong <= 4) {
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " inside" : " outside") << " the box: got "
                              << orvix::format_hex32(got) << ", expected " << orvix::format_hex32(want);
            }
            // Draws without a depth buffer are checked on colour alone.
            if (!r.depth.empty()) {
                const float want_depth = inside ? depth : clear_depth;
                // The tolerance is well below one GE depth step, 1 / 65535 or about 1.5e-5, so a
                // depth off by a single unit fails.
                if (std::fabs(r.depth[y * width + x] - want_depth) > 2e-6f && ++wrong <= 4) {
                    ADD_FAILURE() << "depth at " << x << "," << y << ": got " << r.depth[y * width + x]
                                  << ", expected " << want_depth;
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// Sets the clear values that expect_box looks for outside the box, so a draw checked by expect_box
// has to go through here.
HarnessDraw with_depth(HarnessDraw d) {
    d.depth = true;
    d.clear_depth = clear_depth;
    d.clear_color = clear_color;
    return d;
}

class GeVertexShaderTest : public ShaderTest {};

TEST_F(GeVertexShaderTest, GpuTransformPutsTheGeScreenRectangleOnItsPixelsWithItsDepthAndFog) {
    // clip = M p with w = 0.5 z + 1, so the corners have different w; clip z / w stays 0.25.
    const float k = 0.25f;
    GeDrawConstants c = viewport_16(30000, 30000);
    // Row 2 is k times row 3, so clip z is k x w and z / w is 0.25 at every corner. The depth is
    // then flat over the rectangle, 30000 x 0.25 + 30000 = 37500, however much w varies.
    set_rows(c, {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 0.5f * k, k}, {0, 0, 0.5f, 1}}});
    // With a vertex w of 1 this row gives the eye depth -3 for every vertex, so the fog is
    // uniform: (-3 + 5) x 0.125 = 0.25.
    c.eye_depth_row = {0, 0, 0, -3};
    c.fog = {5, 0.125f};
    // GE screen rectangle (4, 2)-(12, 6) of a 16 x 16 target, drawn at 32 x 32.
    const float corners[4][3] = {{4, 2, 0}, {12, 2, 1}, {4, 6, 2}, {12, 6, 0.5f}};
    GpuVertex36 v[4];
    for (int i = 0; i < 4; ++i) {
        const float z = corners[i][2];
        const float w = 0.5f * z + 1;
        // The viewport step run backwards: screen x 4 gives (4 - 2056 + 2048) / 8 = -0.5.
        const float ndc_x = (corners[i][0] - c.viewport_center[0] + c.screen_offset[0]) / c.viewport_scale[0];
        const float ndc_y = (corners[i][1] - c.viewport_center[1] + c.screen_offset[1]) / c.viewport_scale[1];
        // The factor w cancels the coming perspective divide and the half cancels the 2 in the
        // matrix. Corner (12, 2) has ndc x 0.5 and w 1.5, so x is 0.375, clip x is 0.75, and the
        // divide gives 0.5 back.
        v[i].x = ndc_x * w / 2;
        v[i].y = ndc_y * w / 2;
        v[i].z = z;
        v[i].w = 1;
        v[i].color = 0xFFFFFFFF;
        v[i].fog = 1; // the vertex's own fog is replaced by the transform's
        // Runs the corner forwards through the software step before drawing, so a mistake in the
        // set-up above stops the test here and is not taken for a shader error.
        const ScreenVertex s = viewport_step(c, 2 * v[i].x, 2 * v[i].y, k * w, w);
        ASSERT_NEAR(s.x, corners[i][0], 1e-4);
        ASSERT_NEAR(s.y, corners[i][1], 1e-4);
    }
    PixelState fog;
    fog.fog = true;
    fog.fog_color = 0xFF0000; // blue
    // The constants describe a 16 x 16 GE target while the render target is 32 x 32. The two
    // triangles share the diagonal from v[1] to v[2].
    HarnessDraw d = with_depth(ge_draw(hardware_transform_constants(c, 16, 16), fog, {v[0], v[1], v[2], v[2], v[1], v[3]},
                                       32, 32));
    const HarnessResult r = run(d);
    // The software fog factor of eye depth -3: 0.25 of the colour, 0.75 of the fog colour.
    const float f = fog_factor(c.fog[0], c.fog[1], -3);
    ASSERT_FLOAT_EQ(f, 0.25f);
    // The vertex colour is white, so each channel is fog + 0.25 x (1 - fog): red and green, with
    // fog 0, give 63.75 and so 64; blue, with fog 1, stays 255.
    const auto mix = [&](float fog_channel) { return static_cast<std::uint32_t>(std::lround((fog_channel + f * (1 - fog_channel)) * 255)); };
    const std::uint32_t expected = mix(0) | mix(0) << 8 | mix(1) << 16 | 0xFFu << 24;
    // The GE rectangle (4, 2)-(12, 6) is doubled in each direction by the internal size.
    expect_box(r, 32, 32, {8, 4, 24, 12}, expected, (30000 * k + 30000) / 65535);
}

TEST_F(GeVertexShaderTest, DepthIsClampedOnlyWithoutClippingAndClippedOtherwise) {
    struct Case {
        bool clip_enabled;
        float screen_z;
        bool drawn;
        float depth;
    };
    // 70000 and -1000 lie outside 0..65535 on either side and are tried with clipping on and off.
    // 40000 lies inside and must give the same depth both ways, so the clamp may not alter depths
    // in range.
    const Case cases[] = {
        {true, 40000, true, 40000.0f / 65535},
        {true, 70000, false, 0},
        {true, -1000, false, 0},
        {false, 70000, true, 1.0f},
        {false, -1000, true, 0.0f},
        {false, 40000, true, 40000.0f / 65535},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(::testing::Message() << "clip " << cs.clip_enabled << " z " << cs.screen_z);
        // The constants divide by 65535, so 70000 becomes a clip z of about 1.07, beyond the far
        // limit of 1, and -1000 falls below 0.
        GeDrawConstants c = viewport_16(1, 0); // screen z = ndc z
        set_rows(c, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        c.clip_enabled = cs.clip_enabled;
        GpuVertex36 v;
        v.z = cs.screen_z;
        v.color = 0xFF336699;
        // ndc (-0.5, 0.75)-(0.5, 0.25): GE pixels (4, 2)-(12, 6).
        HarnessDraw d = with_depth(ge_draw(hardware_transform_constants(c, 16, 16), PixelState{},
                                           quad(v, -0.5f, 0.75f, 0.5f, 0.25f), 16, 16));
        const HarnessResult r = run(d);
        // For a clipped draw the empty box demands clear colour and clear depth everywhere, so the
        // case's depth of 0 is not looked at.
        expect_box(r, 16, 16, cs.drawn ? PixelBox{4, 2, 12, 6} : PixelBox{0, 0, 0, 0}, 0xFF336699, cs.depth);
    }
}

// rows[3], the row that produces w, is not filled in here, and the test needs w to come out as 0.
// Counted as 1, it leaves x and y at -0.5 to 0.5, pixels 2 to 6 of 8, and the depth at 0.25.
TEST_F(GeVertexShaderTest, ATransformedWOfZeroCountsAsOne) {
    DrawTransformBlock b;
    b.rows[0] = {1, 0, 0, 0};
    b.rows[1] = {0, 1, 0, 0};
    b.rows[2] = {0, 0, 1, 0};
    b.transform_control = {1, 1, 0, 0};
    b.uv_scale_offset = {1, 1, 0, 0};
    GpuVertex36 v;
    v.z = 0.25f;
    v.color = 0xFF00FF00;
    const HarnessResult r = run(with_depth(ge_draw(b, PixelState{}, quad(v, -0.5f, 0.5f, 0.5f, -0.5f), 8, 8)));
    expect_box(r, 8, 8, {2, 2, 6, 6}, 0xFF00FF00, 0.25f);
}

// Screen-space vertices in GE pixels of a W x H target drawn at iw x ih, as pre-transformed draws (the HUD among
// them) are: the box scales with the internal resolution, depth is z / 65535 saturated.
TEST_F(GeVertexShaderTest, ScreenSpaceVerticesLandOnTheirPixelsAtEveryInternalSize) {
    struct Case {
        const char* name;
        float W, H;
        std::uint32_t iw, ih;
        float x0, y0, x1, y1;
        float w, z;
    };
    // The w rows repeat one rectangle with w of 1, 0 and 2 and expect the same box, because these
    // positions are already in pixels and w must not move them. The two corner rows catch an
    // offset at either edge of the target.
    const Case cases[] = {
        {"16 x 16 at 32 x 32", 16, 16, 32, 32, 2, 1, 6, 3, 1, 30000},
        {"w of 0 counts as 1", 16, 16, 32, 32, 2, 1, 6, 3, 0, 30000},
        {"w of 2", 16, 16, 32, 32, 2, 1, 6, 3, 2, 30000},
        {"depth above 65535 saturates", 16, 16, 16, 16, 2, 1, 6, 3, 1, 70000},
        {"HUD glyph at 960 x 544", 480, 272, 960, 544, 16, 16, 48, 32, 1, 0},
        {"top-left corner at (0, 0)", 480, 272, 960, 544, 0, 0, 8, 8, 1, 1000},
        {"bottom-right corner", 480, 272, 960, 544, 472, 264, 480, 272, 1, 65535},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        GpuVertex36 v;
        v.z = cs.z;
        v.w = cs.w;
        v.color = 0xFF8040C0;
        std::vector<GpuVertex36> vertices = quad(v, cs.x0, cs.y0, cs.x1, cs.y1);
        HarnessDraw d = with_depth(ge_draw(screen_space_constants(cs.W, cs.H), PixelState{}, vertices, cs.iw, cs.ih));
        const HarnessResult r = run(d);
        // 960 / 480 and 544 / 272 are both 2, so the glyph (16, 16)-(48, 32) covers pixels (32,
        // 32)-(96, 64). The products are whole numbers in each case, so the casts below lose
        // nothing.
        const float sx = cs.iw / cs.W, sy = cs.ih / cs.H;
        const PixelBox box{static_cast<std::uint32_t>(cs.x0 * sx), static_cast<std::uint32_t>(cs.y0 * sy),
                           static_cast<std::uint32_t>(cs.x1 * sx), static_cast<std::uint32_t>(cs.y1 * sy)};
        expect_box(r, cs.iw, cs.ih, box, 0xFF8040C0, std::min(cs.z / 65535, 1.0f));
    }
}

// 4 x 4 texels drawn with replace onto a 4 x 4 target.
std::vector<std::uint32_t> texels_4x4() {
    std::vector<std::uint32_t> t(16);
    for (std::uint32_t i = 0; i < 16; ++i) {
        t[i] = 0xFF000000u | (i * 16 + 8) | (255 - i * 16) << 8 | (i * 7) << 16;
    }
    return t;
}

TEST_F(GeVertexShaderTest, TextureCoordinatesAndFogFollowTheTransformKind) {
    const std::vector<std::uint32_t> texels = texels_4x4();
    PixelState replace;
    replace.textured = true;
    replace.texture_function = 3;
    replace.fog = true;
    // Black fog turns the fog mix into a plain product, so the expected channel is the texel's
    // times the factor.
    replace.fog_color = 0x000000;
    struct Case {
        const char* name;
        std::uint32_t mode;
        float scale_u, scale_v, offset_u, offset_v;
        float fog; // the fog factor the pixel shader sees
    };
    // Fog factors 0.4 and 0.6 never put a channel on a rounding half.
    const Case cases[] = {
        {"GPU transform scales and offsets uv and makes its fog", 1, 0.5f, 0.5f, 0.5f, 0, 0.4f},
        {"screen space passes uv and fog", 2, 0, 0, 0, 0, 0.6f},
        {"pass-through passes uv and fog", 0, 0, 0, 0, 0, 0.6f},
        {"an unknown kind passes through", 3, 0, 0, 0, 0, 0.6f},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        DrawTransformBlock b;
        GpuVertex36 v;
        // Every case gives its vertices 0.6. Kind 1 must replace it by the factor 0.4 from its own
        // eye depth, so the result shows which of the two reached the pixel shader.
        v.fog = 0.6f;
        std::vector<GpuVertex36> vertices;
        if (cs.mode == 1) {
            b.rows[0] = {1, 0, 0, 0};
            b.rows[1] = {0, 1, 0, 0};
            b.rows[3] = {0, 0, 0, 1};
            b.transform_control = {1, 1, 0, 0};
            b.uv_scale_offset = {cs.scale_u, cs.scale_v, cs.offset_u, cs.offset_v};
            b.model_to_view_z = {0, 0, 0, 1}; // view depth 1: (1 + 3) x 0.1
            b.fog_parameters = {3, 0.1f, 0, 0};
            vertices = quad(v, -1, 1, 1, -1);
        } else if (cs.mode == 2) {
            // uv_scale_offset holds 2 / 4 here; a shader that applied it to the texture
            // coordinates would read the wrong texels.
            b = screen_space_constants(4, 4);
            vertices = quad(v, 0, 0, 4, 4);
        } else {
            b.transform_control = {cs.mode, 0, 0, 0};
            vertices = quad(v, -1, 1, 1, -1);
        }
        HarnessDraw d = ge_draw(b, replace, vertices, 4, 4);
        d.texture.width = 4;
        d.texture.height = 4;
        d.texture.texels = texels;
        const HarnessResult r = run(d);
        for (std::uint32_t y = 0; y < 4; ++y) {
            for (std::uint32_t x = 0; x < 4; ++x) {
                float u = (x + 0.5f) / 4, t = (y + 0.5f) / 4;
                if (cs.mode == 1) {
                    // Scale 0.5 and offset 0.5 send pixel columns 0 to 3 to u 0.5625, 0.6875,
                    // 0.8125 and 0.9375, texel columns 2, 2, 3, 3. None falls on a texel edge, so
                    // nearest sampling is unambiguous.
                    u = u * cs.scale_u + cs.offset_u;
                    t = t * cs.scale_v + cs.offset_v;
                }
                const std::uint32_t texel = texels[static_cast<std::uint32_t>(t * 4) * 4 + static_cast<std::uint32_t>(u * 4)];
                // Fog leaves alpha alone, so it stays 0xFF and the loop fills in three channels.
                std::uint32_t expected = 0xFF000000u;
                for (int k = 0; k < 3; ++k) {
                    expected |= static_cast<std::uint32_t>(std::lround(channel(texel, k) * cs.fog)) << (8 * k);
                }
                EXPECT_TRUE(near_color(r.color[y * 4 + x], expected, 0))
                    << "pixel " << x << "," << y << ": got " << orvix::format_hex32(r.color[y * 4 + x])
                    << ", expected " << orvix::format_hex32(expected);
            }
        }
    }
}

// floor(saturate(c x mul + add) x 255) / 255 per channel, as the software path truncates lit colours.
std::uint32_t multiply_add(std::uint32_t color, const std::array<float, 4>& mul, const std::array<float, 4>& add) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const float v = std::min(std::max(channel(color, k) / 255.0f * mul[k] + add[k], 0.0f), 1.0f) * 255;
        out |= static_cast<std::uint32_t>(std::floor(v)) << (8 * k);
    }
    return out;
}

TEST_F(GeVertexShaderTest, ColourMultiplyAddTruncatesToEightBitsOnlyWhenAsked) {
    struct Case {
        const char* name;
        std::uint32_t apply;
        std::array<float, 4> mul, add;
    };
    // The first row carries a multiply and an add that would change the colour, so it fails if the
    // shader ignores the switch. In the last, green goes over 1 (101 + 229.5) and blue under 0
    // (150 - 229.5).
    const Case cases[] = {
        {"off: the colour passes", 0, {0.5f, 0.5f, 0.5f, 0.5f}, {0.1f, 0.1f, 0.1f, 0.1f}},
        {"scaled and offset, truncated", 1, {0.5f, 0.27f, 1.0f, 0.5f}, {0.1f, 0.05f, -0.2f, 0.3f}},
        {"saturated both ways", 1, {2.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.9f, -0.9f, 0.0f}},
    };
    const std::uint32_t color = 0xC8966501; // r 1, g 101, b 150, a 200
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        DrawTransformBlock b;
        b.transform_control = {0, 0, cs.apply, 0};
        b.color_mul = cs.mul;
        b.color_add = cs.add;
        GpuVertex36 v;
        v.color = color;
        const HarnessResult r = run(ge_draw(b, PixelState{}, quad(v, -1, 1, 1, -1), 4, 4));
        const std::uint32_t expected = cs.apply != 0 ? multiply_add(color, cs.mul, cs.add) : color;
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(r.color[i], expected) << "got " << orvix::format_hex32(r.color[i]) << ", expected "
                                            << orvix::format_hex32(expected);
        }
    }
}

// With a unit multiply and no add (a folded light that changes nothing) every 8-bit colour stays what it was.
TEST_F(GeVertexShaderTest, UnitColourMultiplyKeepsEveryEightBitValue) {
    DrawTransformBlock b;
    // Screen-space kind with the multiply-add switched on. color_mul and color_add are not set
    // here, so the test relies on the block's initial values being 1 and 0.
    b.transform_control = {2, 0, 1, 0};
    b.uv_scale_offset = {2.0f / 16, 2.0f / 16, 1.0f / 65535, 0};
    std::vector<GpuVertex36> vertices;
    for (std::uint32_t i = 0; i < 256; ++i) {
        GpuVertex36 v;
        // Each channel runs through all 256 values over the loop, alpha included, since the
        // exclusive or merely reorders them.
        v.color = i | (255 - i) << 8 | i << 16 | (i ^ 0x5A) << 24;
        // Value i gets a one-pixel quad in column i % 16 and row i / 16, so 37 lands at (5, 2) and
        // is read back as r.color[37].
        const float x = static_cast<float>(i % 16), y = static_cast<float>(i / 16);
        const std::vector<GpuVertex36> q = quad(v, x, y, x + 1, y + 1);
        vertices.insert(vertices.end(), q.begin(), q.end());
    }
    const HarnessResult r = run(ge_draw(b, PixelState{}, vertices, 16, 16));
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint32_t want = i | (255 - i) << 8 | i << 16 | (i ^ 0x5A) << 24;
        EXPECT_EQ(r.color[i], want) << "value " << i << ": got " << orvix::format_hex32(r.color[i]);
    }
}

// (v << 3 | v >> 2) of a 5-bit field.
std::uint32_t expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }

TEST_F(GeVertexShaderTest, PackedVerticesScaleTheirFieldsAndExpandTheir5551Colour) {
    struct Case {
        const char* name;
        std::uint16_t color;
        bool textured;
        bool multiply;
    };
    // 0xAA55 holds the fields 21, 18 and 10 with the alpha bit set, which expand to 173, 148, 82
    // and 255. Three different values reveal swapped channels, and halving 173 gives 86.5, which
    // must truncate to 86.
    const Case cases[] = {
        {"red with alpha", 0x801F, false, false},
        {"white without alpha", 0x7FFF, false, false},
        {"mixed channels", 0xAA55, false, false},
        {"mixed channels halved and truncated", 0xAA55, false, true},
        {"uv over the texture", 0xFFFF, true, false},
    };
    const std::vector<std::uint32_t> texels = texels_4x4();
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        DrawTransformBlock b;
        b.rows[0] = {1, 0, 0, 0};
        b.rows[1] = {0, 1, 0, 0};
        b.rows[2] = {0, 0, 1, 0};
        b.rows[3] = {0, 0, 0, 1};
        b.transform_control = {1, 1, cs.multiply ? 1u : 0u, 0};
        b.uv_scale_offset = {1, 1, 0, 0};
        // Takes effect only when the third control value is 1; alpha has a factor of 1 and is not
        // halved.
        b.color_mul = {0.5f, 0.5f, 0.5f, 1};
        // x and y 16384 / 32768 = 0.5 of the clip square, z 8192 / 32768 = 0.25.
        const auto vertex = [&](std::int16_t x, std::int16_t y, std::uint8_t u, std::uint8_t v) {
            PackedVertex10 p;
            p.u = u;
            p.v = v;
            p.color = cs.color;
            p.x = x;
            p.y = y;
            p.z = 8192;
            return p;
        };
        // A texture coordinate of 128 stands for 1.0, so 0 to 128 spans the whole texture at a
        // scale of 1.
        const PackedVertex10 a = vertex(-16384, 16384, 0, 0), bb = vertex(16384, 16384, 128, 0),
                             c = vertex(-16384, -16384, 0, 128), d = vertex(16384, -16384, 128, 128);
        PixelState pixel;
        pixel.textured = cs.textured;
        // Modulating by the opaque white 0xFFFF leaves the texel as it is, so the textured case
        // can compare pixels with texels directly.
        pixel.texture_function = 0;
        HarnessDraw draw = with_depth(packed_draw(b, pixel, {a, bb, c, c, bb, d}, 16, 16));
        draw.texture.width = 4;
        draw.texture.height = 4;
        draw.texture.texels = texels;
        const HarnessResult r = run(draw);
        // Red sits in the low five bits, then green, then blue. Bit 15 is the whole alpha, either
        // 0 or 255.
        std::uint32_t color = expand5(cs.color & 31) | expand5((cs.color >> 5) & 31) << 8 |
                              expand5((cs.color >> 10) & 31) << 16 | ((cs.color & 0x8000) ? 0xFFu : 0u) << 24;
        if (cs.multiply) {
            color = multiply_add(color, b.color_mul, b.color_add);
        }
        if (!cs.textured) {
            expect_box(r, 16, 16, {4, 4, 12, 12}, color, 0.25f);
            continue;
        }
        for (std::uint32_t y = 4; y < 12; ++y) {
            for (std::uint32_t x = 4; x < 12; ++x) {
                // The box is 8 pixels wide over 4 texels, so each texel covers 2 x 2 pixels: pixel
                // (7, 9) reads column 1 of row 2, texel 9.
                const std::uint32_t texel = texels[((y - 4) / 2) * 4 + (x - 4) / 2];
                EXPECT_EQ(r.color[y * 16 + x], texel) << "pixel " << x << "," << y;
                EXPECT_NEAR(r.depth[y * 16 + x], 0.25f, 2e-6f);
            }
        }
    }
}

} // namespace
} // namespace mox::test
