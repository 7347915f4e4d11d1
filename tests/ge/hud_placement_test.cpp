// The widescreen HUD handling of through-mode draws: the placement of HUD clusters at a HUD scale below 1, its
// diagnostic lines, and the spread of narrow 2D draws by the renderer's widescreen factor.
#include "base/env_switch.h"
#include "ge/draw_raster_context.h"
#include "ge/hud_draw.h"
#include "ge/hud_placement.h"
#include "shell/config.h"
#include "tests/ge/recording_renderer.h"
#include "tests/ge/vertex_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace mox::test {
namespace {

constexpr float screen_w = 480.0f;
constexpr float screen_h = 272.0f;

ScreenVertex at(float x, float y) {
    ScreenVertex v;
    v.x = x;
    v.y = y;
    return v;
}

struct Rect {
    float x0, y0, x1, y1;
};

// The corner pairs of a rectangle draw.
std::vector<ScreenVertex> rectangles(std::initializer_list<Rect> rects) {
    std::vector<ScreenVertex> v;
    for (const Rect& r : rects) {
        v.push_back(at(r.x0, r.y0));
        v.push_back(at(r.x1, r.y1));
    }
    return v;
}

GeRasterContext full_screen_context() {
    GeRasterContext c;
    c.valid = true;
    c.scissor_x1 = 479;
    c.scissor_y1 = 271;
    c.depth_write_enabled = true;
    return c;
}

GeDrawStateKey through_key() {
    GeDrawStateKey k;
    k.through_mode = true;
    k.scissor_x2 = 479;
    k.scissor_y2 = 271;
    return k;
}

struct Placed {
    std::vector<ScreenVertex> v;
    GeRasterContext context = full_screen_context();
    GeDrawStateKey key = through_key();
};

Placed place(std::vector<ScreenVertex> v, std::uint32_t type, float scale = 0.5f) {
    Placed p;
    p.v = std::move(v);
    place_hud_elements(p.v, type, screen_w, screen_h, scale, p.context, p.key);
    return p;
}

bool scissor_is(const Placed& p, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    return p.context.scissor_x0 == x0 && p.context.scissor_y0 == y0 && p.context.scissor_x1 == x1 &&
           p.context.scissor_y1 == y1 && p.key.scissor_x1 == static_cast<std::uint32_t>(x0) &&
           p.key.scissor_y1 == static_cast<std::uint32_t>(y0) && p.key.scissor_x2 == static_cast<std::uint32_t>(x1) &&
           p.key.scissor_y2 == static_cast<std::uint32_t>(y1);
}

bool scissor_unchanged(const Placed& p) { return scissor_is(p, 0, 0, 479, 271); }

TEST(HudScale, SettingFromTheLoadedSettingsClamped) {
    const struct {
        bool loaded;
        float hud_scale;
        float expected;
    } cases[] = {
        {false, 0.5f, 1.0f}, {true, 0.5f, 0.5f}, {true, 0.1f, 0.25f}, {true, 2.0f, 1.0f}, {true, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        Config config;
        config.loaded = c.loaded;
        config.Display.HudScale = c.hud_scale;
        EXPECT_EQ(hud_scale_from(config), c.expected) << c.loaded << " " << c.hud_scale;
    }
}

TEST(HudPlacement, AGlyphNearTheTopLeftHalvesTowardTheCornerAndTheScissorShrinksWithIt) {
    const Placed p = place(rectangles({{10, 10, 30, 20}}), 6);
    EXPECT_FLOAT_EQ(p.v[0].x, 5);
    EXPECT_FLOAT_EQ(p.v[0].y, 5);
    EXPECT_FLOAT_EQ(p.v[1].x, 15);
    EXPECT_FLOAT_EQ(p.v[1].y, 10);
    // About (0, 0): 479 x 0.5 = 239.5 and 271 x 0.5 = 135.5 round outward.
    EXPECT_TRUE(scissor_is(p, 0, 0, 240, 136));
}

TEST(HudPlacement, AnchorsByTheThirdsOfTheDisplay) {
    // Box centres on the thirds' boundaries anchor at the middle; the anchors are checked through a 10-unit box.
    const struct {
        float cx, cy;
        float ax, ay;
    } cases[] = {
        {100, 50, 0, 0},          {160, 136, 240, 136}, {320, 136, 240, 136},    {321, 200, 480, 272},
        {159.9f, 181.5f, 0, 272}, {400, 90, 480, 0},    {240, 181.0f, 240, 136},
    };
    for (const auto& c : cases) {
        const Placed p = place(rectangles({{c.cx - 5, c.cy - 5, c.cx + 5, c.cy + 5}}), 6);
        EXPECT_NEAR(p.v[0].x, (c.cx - 5 - c.ax) * 0.5f + c.ax, 1e-3) << c.cx << "," << c.cy;
        EXPECT_NEAR(p.v[0].y, (c.cy - 5 - c.ay) * 0.5f + c.ay, 1e-3) << c.cx << "," << c.cy;
    }
}

// Two primitives that join into one cluster move by the cluster's anchor; apart, the first moves by its own. Each
// case is chosen so that the two anchors differ.
TEST(HudPlacement, BoxesJoinWhenTheyTouch) {
    const struct {
        const char* name;
        Rect first, second;
        bool joined;
    } cases[] = {
        // One above the other: the first anchors at the top alone, at the middle with the second.
        {"a 2-unit gap below", {200, 70, 280, 80}, {200, 82, 280, 130}, false},
        {"a 1-unit gap below", {200, 70, 280, 80}, {200, 81, 280, 130}, true},
        {"a 2-unit gap above", {200, 82, 280, 130}, {200, 70, 280, 80}, false},
        // Two words on a line 10 units high: the first anchors at the left alone, at the middle with the second.
        {"a gap of the height", {130, 100, 150, 110}, {160, 100, 200, 110}, true},
        {"a gap above the height", {130, 100, 150, 110}, {161, 100, 200, 110}, false},
        {"overlapping", {130, 100, 150, 110}, {140, 105, 200, 110}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Placed joined = place(rectangles({c.first, c.second}), 6);
        const float cx = (std::min(c.first.x0, c.second.x0) + std::max(c.first.x1, c.second.x1)) / 2;
        const float cy = (std::min(c.first.y0, c.second.y0) + std::max(c.first.y1, c.second.y1)) / 2;
        const Placed alone = place(rectangles({c.first}), 6);
        const float union_ax = cx < 160 ? 0 : cx > 320 ? 480 : 240;
        const float union_ay = cy < screen_h / 3 ? 0 : cy > 2 * screen_h / 3 ? 272 : 136;
        if (c.joined) {
            EXPECT_NEAR(joined.v[0].x, (c.first.x0 - union_ax) * 0.5f + union_ax, 1e-3);
            EXPECT_NEAR(joined.v[0].y, (c.first.y0 - union_ay) * 0.5f + union_ay, 1e-3);
            EXPECT_FALSE(scissor_unchanged(joined)); // one anchor for the whole draw
        } else {
            EXPECT_FLOAT_EQ(joined.v[0].x, alone.v[0].x);
            EXPECT_FLOAT_EQ(joined.v[0].y, alone.v[0].y);
            EXPECT_TRUE(scissor_unchanged(joined)); // two anchors
        }
        EXPECT_NE(joined.v[0].x == alone.v[0].x && joined.v[0].y == alone.v[0].y, c.joined);
    }
}

TEST(HudPlacement, ClustersJoinThroughChains) {
    // The first and second touch only through the third.
    const Placed p = place(rectangles({{10, 10, 20, 20}, {200, 10, 300, 20}, {15, 10, 205, 20}}), 6);
    // One cluster 10..300 x 10..20: centre x 155 anchors at the left, y at the top.
    EXPECT_FLOAT_EQ(p.v[2].x, 100);
    EXPECT_FLOAT_EQ(p.v[3].x, 150);
    EXPECT_TRUE(scissor_is(p, 0, 0, 240, 136));
}

TEST(HudPlacement, AWideClusterStaysAndLeavesTheScissor) {
    const struct {
        float width;
        bool moves;
    } cases[] = {{431.9f, true}, {432.0f, false}, {470.0f, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The wide bar and, apart from it, a glyph with the anchor the bar has when it moves.
        const Placed p = place(rectangles({{0, 10, c.width, 20}, {235, 30, 245, 40}}), 6);
        EXPECT_EQ(p.v[1].x != c.width, c.moves);
        EXPECT_FLOAT_EQ(p.v[2].x, 237.5f); // the glyph moves either way
        EXPECT_EQ(scissor_unchanged(p), !c.moves);
    }
    // As tall as 90% of the display.
    const Placed tall = place(rectangles({{10, 10, 20, 260}}), 6);
    EXPECT_FLOAT_EQ(tall.v[0].x, 10);
    EXPECT_TRUE(scissor_unchanged(tall));
}

TEST(HudPlacement, PastAThousandTwentyFourPrimitivesEachIsItsOwnCluster) {
    // A chain of overlapping rectangles across the screen: clustered, it is too wide to move; unclustered, each
    // rectangle moves by its own anchor.
    for (const std::uint32_t n : {1024u, 1025u}) {
        SCOPED_TRACE(n);
        std::vector<ScreenVertex> v;
        for (std::uint32_t i = 0; i < n; ++i) {
            v.push_back(at(i * 0.45f, 100));
            v.push_back(at(i * 0.45f + 2, 101));
        }
        const Placed p = place(std::move(v), 6);
        if (n == 1024) {
            EXPECT_FLOAT_EQ(p.v[1].x, 2);
        } else {
            EXPECT_FLOAT_EQ(p.v[1].x, 1);                                      // anchored at the left
            EXPECT_NEAR(p.v[2048].x, (1024 * 0.45f - 480) * 0.5f + 480, 1e-3); // at the right
            EXPECT_TRUE(scissor_unchanged(p));
        }
    }
}

TEST(HudPlacement, PrimitivesAreTrianglesOfAListElseTheWholeDraw) {
    // Two triangles far apart: as a list each moves toward its own corner; as a strip they are one primitive.
    const std::vector<ScreenVertex> v = {at(10, 10), at(20, 10), at(10, 20), at(460, 250), at(470, 250), at(470, 260)};
    const Placed list = place(v, 3);
    EXPECT_FLOAT_EQ(list.v[0].x, 5);
    EXPECT_FLOAT_EQ(list.v[3].x, 470);
    EXPECT_TRUE(scissor_unchanged(list));
    const Placed strip = place(v, 4);
    // The strip's box 10..470 x 10..260 is 95% of the width: it stays.
    EXPECT_FLOAT_EQ(strip.v[0].x, 10);
    // A list of four vertices: the last triangle is one vertex long.
    const Placed short_list = place({at(10, 10), at(20, 10), at(10, 20), at(470, 260)}, 3);
    EXPECT_FLOAT_EQ(short_list.v[3].x, 475);
    EXPECT_FLOAT_EQ(short_list.v[3].y, 266);
    const Placed none = place({}, 6);
    EXPECT_TRUE(none.v.empty());
    EXPECT_TRUE(scissor_unchanged(none));
}

// The diagnostic lines, in this process run with and without MOX_HUD_DIAG.
TEST(HudPlacement, DiagnosticLines) {
    const bool diag = orvix::env_present("MOX_HUD_DIAG");
    const auto lines_of = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    ::testing::internal::CaptureStderr();
    (void)place(rectangles({{10, 10, 30, 20}, {12, 12, 31.5f, 21}}), 6);
    (void)place(rectangles({{10, 10, 30, 20}, {12, 12, 31.5f, 21}}), 6); // the same box again
    const std::string first = ::testing::internal::GetCapturedStderr();
    if (!diag) {
        EXPECT_EQ(first, "");
    } else {
        EXPECT_EQ(first, "[hud] prim=6 box=(10.0,10.0)-(31.5,21.0) anchor=(0.0,0.0) extent=480.0x272.0\n");
    }

    // Boxes past the key's range share one key.
    ::testing::internal::CaptureStderr();
    (void)place(rectangles({{1100, 10, 1110, 20}}), 6);
    (void)place(rectangles({{1200, 10, 1210, 20}}), 6);
    EXPECT_EQ(lines_of(::testing::internal::GetCapturedStderr()), diag ? 1u : 0u);

    // At most 2,000 boxes a run: two are reported already.
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 2100; ++i) {
        const float x = static_cast<float>(i % 400);
        const float y = static_cast<float>(i / 400) * 20;
        (void)place(rectangles({{x, y, x + 1, y + 1}}), 6);
    }
    EXPECT_EQ(lines_of(::testing::internal::GetCapturedStderr()), diag ? 1998u : 0u);
}

// The widescreen handling of a through-mode draw, with the renderer's answers scripted.
class HudDraw : public VertexFixture {
protected:
    RecordingRenderer renderer;
    RecordingRendererScope scope{renderer};

    HudDraw() { renderer.hud = {0.75f, 240.0f, 1.0f}; }

    // A sprite from x0 to x1 and the result of the handling with these settings.
    Placed handle(std::vector<ScreenVertex> v, std::uint32_t type, GeRasterContext context,
                  HudDrawSettings settings = {}) {
        Placed p;
        p.v = std::move(v);
        p.context = context;
        adjust_widescreen_hud(p.v, type, p.context, p.key, settings);
        return p;
    }
};

TEST_F(HudDraw, ANarrowSpriteSpreadsFromTheCentreWithItsScissor) {
    const Placed p = handle(rectangles({{400, 10, 440, 20}}), 6, full_screen_context());
    EXPECT_NEAR(p.v[0].x, 453.333f, 1e-3);
    EXPECT_NEAR(p.v[1].x, 506.667f, 1e-3);
    EXPECT_FLOAT_EQ(p.v[0].y, 10);
    // -80 and 558.67, rounded inward.
    EXPECT_EQ(p.context.scissor_x0, -80);
    EXPECT_EQ(p.context.scissor_x1, 558);
    EXPECT_EQ(p.context.scissor_y1, 271);
    EXPECT_EQ(static_cast<std::int32_t>(p.key.scissor_x1), -80);
    EXPECT_EQ(p.key.scissor_x2, 558u);
    EXPECT_EQ(p.key.scissor_y2, 271u);
    EXPECT_TRUE(p.key.hud_scissor_adjusted);
}

TEST_F(HudDraw, WhichDrawsSpread) {
    GeRasterContext textured = full_screen_context();
    textured.textured = true;
    textured.texture.width = 64;
    textured.texture.height = 64;
    GeRasterContext textured_64x32 = textured;
    textured_64x32.texture.height = 32;
    GeRasterContext clear = full_screen_context();
    clear.clear_mode = true;
    GeRasterContext depth_read_only = full_screen_context();
    depth_read_only.depth_test_enabled = true;
    depth_read_only.depth_write_enabled = false;
    GeRasterContext depth_tested = full_screen_context();
    depth_tested.depth_test_enabled = true;
    const std::vector<ScreenVertex> sprite = rectangles({{400, 10, 440, 20}});
    const std::vector<ScreenVertex> triangle = {at(400, 10), at(440, 10), at(400, 20)};
    const struct {
        const char* name;
        std::vector<ScreenVertex> v;
        std::uint32_t type;
        GeRasterContext context;
        Dx12HudParams hud;
        bool render_target;
        bool spreads;
    } cases[] = {
        {"untextured sprite", sprite, 6, full_screen_context(), {0.75f, 240, 1}, false, true},
        {"wider than 432 units",
         rectangles({{20, 10, 452, 20}}),
         6,
         full_screen_context(),
         {0.75f, 240, 1},
         false,
         false},
        {"431 units", rectangles({{20, 10, 451, 20}}), 6, full_screen_context(), {0.75f, 240, 1}, false, true},
        {"576 target pixels scaled to 432",
         rectangles({{20, 10, 596, 20}}),
         6,
         full_screen_context(),
         {0.75f, 320, 0.75f},
         false,
         false},
        {"575 target pixels",
         rectangles({{20, 10, 595, 20}}),
         6,
         full_screen_context(),
         {0.75f, 320, 0.75f},
         false,
         true},
        {"factor 1", sprite, 6, full_screen_context(), {1, 240, 1}, false, false},
        {"64 x 64 textured sprite", sprite, 6, textured, {0.75f, 240, 1}, false, false},
        {"64 x 64 textured triangles", triangle, 3, textured, {0.75f, 240, 1}, false, false},
        {"64 x 64 textured strip", triangle, 4, textured, {0.75f, 240, 1}, false, true},
        {"64 x 32 textured sprite", sprite, 6, textured_64x32, {0.75f, 240, 1}, false, true},
        {"a sprite sampling a render target", sprite, 6, textured_64x32, {0.75f, 240, 1}, true, false},
        {"untextured with the render-target answer", sprite, 6, full_screen_context(), {0.75f, 240, 1}, true, true},
        {"line strip", {at(400, 10), at(440, 20)}, 2, full_screen_context(), {0.75f, 240, 1}, false, false},
        {"clear mode", sprite, 6, clear, {0.75f, 240, 1}, false, false},
        {"depth test without depth write", sprite, 6, depth_read_only, {0.75f, 240, 1}, false, false},
        {"depth test with depth write", sprite, 6, depth_tested, {0.75f, 240, 1}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        renderer.hud = c.hud;
        renderer.render_target = c.render_target;
        const Placed p = handle(c.v, c.type, c.context);
        EXPECT_EQ(p.v[0].x != c.v[0].x, c.spreads);
        EXPECT_EQ(p.key.hud_scissor_adjusted, c.spreads);
        EXPECT_EQ(p.context.scissor_x0 != 0, c.spreads);
    }
}

TEST_F(HudDraw, NothingOutsideThroughModeOrWithoutVertices) {
    Placed p;
    p.v = rectangles({{400, 10, 440, 20}});
    p.key.through_mode = false;
    adjust_widescreen_hud(p.v, 6, p.context, p.key, {0.5f, false});
    EXPECT_FLOAT_EQ(p.v[0].x, 400);
    EXPECT_TRUE(scissor_unchanged(p));
    Placed empty;
    adjust_widescreen_hud(empty.v, 6, empty.context, empty.key, {0.5f, false});
    EXPECT_TRUE(scissor_unchanged(empty));
}

TEST_F(HudDraw, AHudScaleBelowOnePlacesOnTheRenderersDisplayOutsideTheExemptRange) {
    renderer.hud = {};
    // A box centred at x 200: the middle third of 480 units, the left third of 960.
    const std::vector<ScreenVertex> glyph = rectangles({{190, 10, 210, 20}});
    const Placed on_480 = handle(glyph, 6, full_screen_context(), {0.5f, false});
    EXPECT_FLOAT_EQ(on_480.v[0].x, 215);
    renderer.display_width = 960;
    renderer.display_height = 544;
    const Placed on_960 = handle(glyph, 6, full_screen_context(), {0.5f, false});
    EXPECT_FLOAT_EQ(on_960.v[0].x, 95);
    EXPECT_FLOAT_EQ(on_960.v[0].y, 5);
    const Placed exempt = handle(glyph, 6, full_screen_context(), {0.5f, true});
    EXPECT_FLOAT_EQ(exempt.v[0].x, 190);
    const Placed full_scale = handle(glyph, 6, full_screen_context(), {1.0f, false});
    EXPECT_FLOAT_EQ(full_scale.v[0].x, 190);
    GeRasterContext depth_read_only = full_screen_context();
    depth_read_only.depth_test_enabled = true;
    depth_read_only.depth_write_enabled = false;
    const Placed excluded = handle(glyph, 6, depth_read_only, {0.5f, false});
    EXPECT_FLOAT_EQ(excluded.v[0].x, 190);
}

TEST_F(HudDraw, PlacementComesBeforeTheSpread) {
    renderer.display_width = 480;
    const Placed p = handle(rectangles({{10, 10, 30, 20}}), 6, full_screen_context(), {0.5f, false});
    // Halved toward (0, 0), then spread from 240 by 1 / 0.75.
    EXPECT_NEAR(p.v[0].x, (5 - 240) / 0.75f + 240, 1e-3);
    EXPECT_NEAR(p.v[1].x, (15 - 240) / 0.75f + 240, 1e-3);
    EXPECT_EQ(p.context.scissor_x1, static_cast<std::int32_t>(std::floor((240 - 240) / 0.75f + 240)));
    EXPECT_EQ(p.context.scissor_y1, 136);
}

TEST_F(HudDraw, TheNextDrawWithTheSameRegistersGetsTheRegistersScissor) {
    registers.words[0x9D] = 512;
    registers.words[0xD5] = 479 | (271 << 10);
    GeDrawStateKey key = through_key();
    std::vector<ScreenVertex> v = rectangles({{10, 10, 30, 20}});
    GeRasterContext& first = draw_raster_context(memory, registers);
    adjust_widescreen_hud(v, 6, first, key, {0.5f, false});
    ASSERT_NE(first.scissor_x1, 479);
    const GeRasterContext& second = draw_raster_context(memory, registers);
    EXPECT_EQ(second.scissor_x0, 0);
    EXPECT_EQ(second.scissor_y0, 0);
    EXPECT_EQ(second.scissor_x1, 479);
    EXPECT_EQ(second.scissor_y1, 271);
}

} // namespace
} // namespace mox::test
