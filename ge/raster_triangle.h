#pragma once

#include "ge/vertex_transform.h"

#include <cstdint>

namespace mox {

// One set-up triangle in screen space, with its pixel box clipped to the scissor and the edge functions' origins
// and deltas: edge k runs from origin (edge_x[k], edge_y[k]) by (edge_dx[k], edge_dy[k]) and is opposite vertex k.
struct GeRasterTriangle {
    ScreenVertex v[3];
    std::uint32_t flat_color = 0; // V2's colour
    float area = 0;
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0; // inclusive
    bool textured = false;
    bool early_depth = false;
    bool flat = false;
    float edge_x[3] = {}, edge_y[3] = {};
    float edge_dx[3] = {}, edge_dy[3] = {};
};

} // namespace mox
