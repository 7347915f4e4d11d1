#pragma once

// The widescreen HUD handling of a through-mode draw on the native path, after its vertices are transformed and
// before they are rasterised or submitted: the HUD placement, then the widescreen spread of narrow 2D draws.

#include "ge/draw_state_key.h"
#include "ge/raster_context.h"
#include "ge/vertex_transform.h"

#include <cstdint>
#include <vector>

namespace mox {

// What the handling reads besides the draw and the renderer.
struct HudDrawSettings {
    float hud_scale = 1.0f;    // hud_scale_setting
    bool in_hud_range = false; // current_list_in_hud_range: the list is exempt from the HUD placement
};

// The settings as they stand for the draw being executed.
HudDrawSettings hud_draw_settings();

// Nothing for a draw that is not in through mode, has no vertices or is of a type below 3, in clear mode, with depth
// test on and depth write off, or a textured triangle list or rectangle draw of a 64 x 64 texture; nor for a draw
// that samples a render target. Otherwise, with a HUD scale below 1 outside the exempt range, place_hud_elements on
// the renderer's display size; then, when the renderer's widescreen factor is not 1 and the draw spans fewer than
// 432 guest units, every x spreads from the target's centre by 1 / factor, the context's scissor x range with it
// (rounded inward), and the key's scissor x takes it (a value below 0 in two's complement) with
// hud_scissor_adjusted set.
void adjust_widescreen_hud(std::vector<ScreenVertex>& vertices, std::uint32_t prim_type, GeRasterContext& context,
                           GeDrawStateKey& key, const HudDrawSettings& settings);

// The same with hud_draw_settings().
void adjust_widescreen_hud(std::vector<ScreenVertex>& vertices, std::uint32_t prim_type, GeRasterContext& context,
                           GeDrawStateKey& key);

} // namespace mox
