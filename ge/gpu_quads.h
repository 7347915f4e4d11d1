#pragma once

// The GPU quads of a rectangle draw on the native path.

#include "ge/draw_state_key.h"
#include "ge/vertex_transform.h"

#include <span>

namespace mox {

// Each pair of corners A = vertices[2i], B = vertices[2i + 1] goes to the renderer as the triangles (A, (B.x, A.y), B)
// and (A, B, (A.x, B.y)) under the draw's batch state. A mixed corner takes the mean z, fog and q of A and B, u from
// the corner that gives its x and v from the one that gives its y; w is 1, and a q that is not finite or below 1e-20
// in magnitude is 1. Colour: B's in clear mode, else B's under the draw's colour rule (apply_color_override).
void submit_gpu_quads(const GeDrawStateKey& key, std::span<const ScreenVertex> vertices);

} // namespace mox
