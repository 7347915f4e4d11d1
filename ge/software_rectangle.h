#pragma once

// The software drawing of one GE rectangle (a sprite between two corners, in through mode): the constant fill for
// clears that write one value, else row by row, on the raster pool when it is large.

#include "ge/ge_raster_stats.h"
#include "ge/raster_context.h"
#include "ge/vertex_transform.h"
#include "runtime/guest_memory.h"

#include <cstdint>

namespace mox {

// Inclusive pixel columns and rows; empty when a last is below its first.
struct RectangleBox {
    std::int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    std::uint64_t pixels() const {
        return empty() ? 0 : std::uint64_t(std::int64_t{x1} - x0 + 1) * std::uint64_t(std::int64_t{y1} - y0 + 1);
    }
};

// The pixels the rectangle a-b covers: columns ceil(min x) to ceil(max x) - 1, rows likewise (empty for a NaN
// corner).
RectangleBox rectangle_box(const ScreenVertex& a, const ScreenVertex& b);

// The box clipped to the context's scissor and below its framebuffer stride.
RectangleBox clip_rectangle_box(const GeRasterContext& context, const RectangleBox& box);

// True when a clear-mode rectangle writes constant values that the fill may store: its depth is left alone, or
// cleared to one value through the host view, and its colour is left alone, or cleared with its alpha (or in a format
// without alpha) through the host view.
bool rectangle_takes_fill(const GeRasterContext& context, const ScreenVertex& a, const ScreenVertex& b);

// Draws the rectangle a-b into the context's buffers, counting into stats.
void draw_software_rectangle(orvix::GuestMemory& memory, const GeRasterContext& context, const ScreenVertex& a,
                             const ScreenVertex& b, GeRasterStats& stats);

} // namespace mox
