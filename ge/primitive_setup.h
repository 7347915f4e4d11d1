#pragma once

// Set-up of the software rasteriser's primitives: points and lines are drawn at once, triangles are clipped in
// homogeneous space, mapped to the screen, culled and emitted as set-up records.

#include "ge/ge_raster_stats.h"
#include "ge/ge_registers.h"
#include "ge/raster_context.h"
#include "ge/raster_triangle.h"
#include "ge/vertex_transform.h"
#include "runtime/guest_memory.h"

#include <vector>

namespace mox {

// Maps a vertex from clip coordinates to the screen (x, y, z; 1/w stored). False when w or a screen coordinate is
// unusable.
bool viewport_step(const GeRegisterFile& registers, ScreenVertex& vertex);

void rasterize_point(orvix::GuestMemory& memory, const GeRegisterFile& registers, const GeRasterContext& context,
                     const ScreenVertex& vertex, bool through, GeRasterStats& stats);

void rasterize_line(orvix::GuestMemory& memory, const GeRegisterFile& registers, const GeRasterContext& context,
                    const ScreenVertex& vertex0, const ScreenVertex& vertex1, bool through, GeRasterStats& stats);

// Appends the triangles that V0, V1, V2 become after clipping and culling. for_gpu: the records carry no box or
// edge data and need no valid framebuffer.
void clip_and_setup_triangle(const GeRegisterFile& registers, const GeRasterContext& context, const ScreenVertex& v0,
                             const ScreenVertex& v1, const ScreenVertex& v2, bool through, GeRasterStats& stats,
                             std::vector<GeRasterTriangle>& triangles, bool for_gpu);

} // namespace mox
