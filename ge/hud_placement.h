#pragma once

// The widescreen HUD placement: 2D overlay draws shrunk toward the nearest screen edge or centre by the HUD scale.

#include "ge/draw_state_key.h"
#include "ge/raster_context.h"
#include "ge/vertex_transform.h"

#include <cstdint>
#include <vector>

namespace mox {

struct Config;

// [Display] HudScale clamped to [0.25, 1.0] when the settings are loaded, else 1.0.
float hud_scale_from(const Config& config);
// hud_scale_from the process's settings, read once.
float hud_scale_setting();

// Moves the vertices of a draw of the given primitive type on a width x height display: primitives (triangles of a
// list, rectangles, else the whole list) whose boxes touch form clusters, and each cluster narrower than 90% of the
// display shrinks by scale toward the edge or centre nearest its centre. When every moved primitive shares one
// anchor, the context's scissor shrinks about it too and the key's scissor takes the same values (a value below 0
// is kept in two's complement). With MOX_HUD_DIAG set (read once) each distinct cluster box is reported on standard
// error once, up to 2,000 boxes a run.
void place_hud_elements(std::vector<ScreenVertex>& vertices, std::uint32_t prim_type, float width, float height,
                        float scale, GeRasterContext& context, GeDrawStateKey& key);

} // namespace mox
