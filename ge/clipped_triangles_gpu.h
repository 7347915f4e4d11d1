#pragma once

// Triangles the CPU transformed and clipped, handed to the GPU as one screen-space triangle list.

#include "ge/draw_state_key.h"
#include "ge/raster_triangle.h"

#include <vector>

namespace mox {

// The triangles' vertices (screen x, y and z, the clip w) under the draw's batch state, coloured by the draw's
// colour rule (apply_color_override): the flat colour for all three of a flat triangle. Nothing unless the native
// Direct3D 12 path is active and there are triangles; never throws (a failure loses the draw).
void submit_clipped_triangles_gpu(const GeDrawStateKey& key, const std::vector<GeRasterTriangle>& triangles);

} // namespace mox
