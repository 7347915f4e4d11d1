/*
 * Shifts and scales the vertices of flat overlay draws so that a widescreen picture keeps their
 * proportions. A draw first passes the exclusion tests, then may be shrunk by place_hud_elements,
 * and last may be spread about the target's centre. Both steps edit the vertices, the raster
 * context and the state key together, so the scissor in the key stays equal to the one in the
 * context. The spread works on whatever positions and scissor the placement left behind, so the
 * two steps can't be swapped.
 */
#include "ge/hud_draw.h"

#include "dx12/ge_renderer.h"
#include "ge/hud_placement.h"
#include "shell/game_patches.h"

#include <algorithm>
#include <cmath>

namespace mox {

namespace {

constexpr std::uint32_t triangles = 3;
constexpr std::uint32_t rectangles = 6;
constexpr float widest_spread_draw = 432.0f; // guest units, after the target's x scale

bool excluded(const GeRasterContext& context, std::uint32_t prim_type) {
    if (context.textured && context.texture.width == 64 && context.texture.height == 64 &&
        (prim_type == triangles || prim_type == rectangles)) {
        return true;
    }
    return prim_type < triangles || context.clear_mode || (context.depth_test_enabled && !context.depth_write_enabled);
}

} // namespace

HudDrawSettings hud_draw_settings() { return {hud_scale_setting(), current_list_in_hud_range()}; }

void adjust_widescreen_hud(std::vector<ScreenVertex>& vertices, std::uint32_t prim_type, GeRasterContext& context,
                           GeDrawStateKey& key, const HudDrawSettings& settings) {
    if (!key.through_mode || vertices.empty()) {
        return;
    }
    // The span is measured before the placement can shrink anything, so the width limit below
    // judges the draw's incoming size and not its scaled one.
    float min_x = vertices[0].x;
    float max_x = vertices[0].x;
    for (const ScreenVertex& v : vertices) {
        min_x = std::min(min_x, v.x);
        max_x = std::max(max_x, v.x);
    }
    GeRenderer& renderer = ge_renderer();
    const Dx12HudParams params = renderer.hud_params_for_draw(key);
    if (excluded(context, prim_type) || (context.textured && renderer.texture_is_render_target(key))) {
        return;
    }
    if (settings.hud_scale < 1.0f && !settings.in_hud_range) {
        std::uint32_t width = 480;
        std::uint32_t height = 272;
        renderer.display_size(width, height);
        place_hud_elements(vertices, prim_type, static_cast<float>(width), static_cast<float>(height),
                           settings.hud_scale, context, key);
    }
    // The negated comparison also leaves the draw alone when the span is NaN. With an x scale of
    // 1, a draw 300 units wide spreads and one exactly 432 wide does not.
    if (!((max_x - min_x) * params.x_scale < widest_spread_draw) || params.hud_factor == 1.0f) {
        return;
    }
    const float centre = params.center_x;
    const float factor = params.hud_factor;
    for (ScreenVertex& v : vertices) {
        // With centre 240 and factor 0.75, x = 120 moves to 80 while x = 240 stays put.
        v.x = (v.x - centre) / factor + centre;
    }
    // With centre 240 and factor 0.75, a left edge of 10 lands on -66.67 and becomes -66, and a
    // right edge of 101 lands on 54.67 and becomes 54.
    context.scissor_x0 =
        static_cast<std::int32_t>(std::ceil((static_cast<float>(context.scissor_x0) - centre) / factor + centre));
    context.scissor_x1 =
        static_cast<std::int32_t>(std::floor((static_cast<float>(context.scissor_x1) - centre) / factor + centre));
    key.scissor_x1 = static_cast<std::uint32_t>(context.scissor_x0);
    key.scissor_x2 = static_cast<std::uint32_t>(context.scissor_x1);
    key.hud_scissor_adjusted = true;
}

void adjust_widescreen_hud(std::vector<ScreenVertex>& vertices, std::uint32_t prim_type, GeRasterContext& context,
                           GeDrawStateKey& key) {
    adjust_widescreen_hud(vertices, prim_type, context, key, hud_draw_settings());
}

} // namespace mox
