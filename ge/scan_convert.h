#pragma once

// Scan conversion of set-up triangles over bands of rows and of screen-aligned rectangles, with the constant fill
// for rectangles that write one value.

#include "ge/ge_raster_stats.h"
#include "ge/raster_context.h"
#include "ge/raster_triangle.h"
#include "ge/vertex_transform.h"
#include "runtime/guest_memory.h"

#include <cstdint>

namespace mox {

// Draws the part of the triangle in rows first_row to last_row (inclusive) and in its box.
void rasterize_triangle_band(orvix::GuestMemory& memory, const GeRasterContext& context,
                             const GeRasterTriangle& triangle, std::int32_t first_row, std::int32_t last_row,
                             GeRasterStats& stats);

// A rectangle between corners a and b, interpolated linearly, over the columns first_column to last_column.
struct RectangleRowsJob {
    ScreenVertex a, b;
    float width = 0, height = 0; // b - a
    std::int32_t first_column = 0, last_column = -1;
    bool textured = false; // context textured and not clear mode
    orvix::GuestMemory* memory = nullptr;
    const GeRasterContext* context = nullptr;
    bool clear_mode = false, clear_depth_update = false, clear_color_update = false, clear_alpha_update = false;
    std::uint32_t framebuffer_stride = 0;
    std::uint32_t framebuffer_address = 0;
    std::uint32_t bytes_per_pixel = 0;
    std::uint32_t pixel_format = 0;
    std::uint32_t write_mask = 0;
};

// The job of the rectangle a-b over the inclusive columns, filled from the context.
RectangleRowsJob make_rectangle_rows_job(orvix::GuestMemory& memory, const GeRasterContext& context,
                                         const ScreenVertex& a, const ScreenVertex& b, std::int32_t first_column,
                                         std::int32_t last_column);

// Draws rows first_row to last_row of the rectangle; columns at or past the framebuffer stride are not drawn.
void rasterize_rectangle_rows(const RectangleRowsJob& job, std::int32_t first_row, std::int32_t last_row,
                              GeRasterStats& stats);

// Constant values over a range of columns, written through the host views.
struct RectangleFillJob {
    bool write_color = false;
    bool write_depth = false;
    const GeRasterContext* context = nullptr;
    std::uint32_t framebuffer_stride = 0;
    std::int32_t first_column = 0;
    std::uint32_t bytes_per_pixel = 0;
    std::uint32_t pixel_format = 0;
    std::uint32_t color32 = 0;
    std::uint32_t color16 = 0; // packed by truncation
    std::uint32_t column_count = 0;
    std::uint32_t depth = 0;
};

// Writes the job's values over rows first_row to last_row.
void fill_rectangle_rows(const RectangleFillJob& job, std::int32_t first_row, std::int32_t last_row,
                         GeRasterStats& stats);

// The scissor-clipped columns of a rectangle further clamped below the framebuffer stride (last < first: none).
void clamp_rectangle_columns(const GeRasterContext& context, std::int32_t& first_column, std::int32_t& last_column);

// True when the constant fill may write the columns: the host views it needs exist and, when it writes depth, the
// columns also lie below the depth stride.
bool rectangle_fill_fits(const GeRasterContext& context, std::int32_t first_column, std::int32_t last_column,
                         bool write_color, bool write_depth);

} // namespace mox
