#pragma once

// The widescreen HUD placement: 2D overlay draws shrunk toward the nearest screen edge or centre by the HUD scale.

#include "ge/draw_state_key.h"
#include "ge/raster_context.h"
#include "ge/vertex_transform.h"

#include <cstdint>
#include <vector>

namespace mox {

// [Display] HudScale clamped to [0.25, 1.0] when the settings file was loaded, else 1.0; read once.
float hud_scale_setting();

// Moves the vertices of a triangle (3) or rectangle (6) draw toward their clusters' anchors on a W x H display and,
// when every moved primitive shares one anchor, shrinks the context's and the key's scissor about it.
void place_hud_elements(std::vector<ScreenVertex>& vertices, std::uint32_t prim_type, float width, float height,
                        float scale, GeRasterContext& context, GeDrawStateKey& key);

} // namespace mox
