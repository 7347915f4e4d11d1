#pragma once

// Triangles the CPU transformed and clipped, handed to the GPU as one screen-space triangle list.

#include "ge/draw_state_key.h"
#include "ge/raster_triangle.h"

#include <vector>

namespace mox {

// Nothing unless the native Direct3D 12 path is active and there are triangles; never throws.
void submit_clipped_triangles_gpu(const GeDrawStateKey& key, const std::vector<GeRasterTriangle>& triangles);

} // namespace mox
