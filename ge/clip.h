#pragma once

// Clipping of one triangle against the clip-space planes -w <= x, y (and z) <= w.

#include "ge/vertex_transform.h"

#include <cstdint>

namespace mox {

struct ClipPolygon {
    static constexpr int capacity = 16; // six planes turn a triangle into at most nine vertices
    ScreenVertex vertices[capacity];
    int count = 0;
};

// True when every vertex lies inside the planes.
bool triangle_inside_clip_volume(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2,
                                 bool clip_depth);

// The triangle unclipped, in the calling thread's output buffer (valid until the thread's next call here).
ClipPolygon& unclipped_polygon(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2);

// The triangle clipped, in the calling thread's output buffer.
ClipPolygon& clip_triangle(const ScreenVertex& v0, const ScreenVertex& v1, const ScreenVertex& v2, bool clip_depth);

} // namespace mox
