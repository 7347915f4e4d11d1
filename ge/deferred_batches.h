#pragma once

// The software draws of one display list, kept as set-up triangles and rasterised together over the raster pool
// when the list ends (or earlier, when a draw would depend on what they write).

#include "ge/draw_path_switches.h"
#include "ge/ge_raster_stats.h"
#include "ge/ge_registers.h"
#include "ge/raster_context.h"
#include "ge/raster_pool.h"
#include "ge/raster_triangle.h"
#include "ge/scan_convert.h"
#include "runtime/guest_memory.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mox {

// One deferred draw: its registers and context, and its run of triangles in the store.
struct GeRasterBatch {
    GeRegisterFile registers;
    GeRasterContext context;
    std::uint64_t first_triangle = 0;
    std::uint64_t triangle_count = 0;
};

// The store flushes before it would hold more than this many triangles or batches.
inline constexpr std::size_t deferred_triangle_limit = 1u << 18;
inline constexpr std::size_t deferred_batch_limit = 1u << 14;

// ORVIX_RASTER_PARALLEL_PIXELS as given: a decimal number up to 0x1000000, else 2048.
std::uint64_t parse_raster_parallel_pixels(const std::optional<std::string>& value);

// The same, read once.
std::uint64_t raster_parallel_pixels_setting();

// MOX_GE_NO_DEFER as the environment has it now: set (any value) turns deferral off.
bool read_raster_defer_setting();

using GeRasterStatsBlocks = std::array<GeRasterStats, raster_max_threads>;

// One draw's triangles over the band [y0, y1], split by rows over the pool; stats has one block per worker.
void rasterize_triangles_parallel(orvix::GuestMemory& memory, const std::vector<GeRasterTriangle>& triangles,
                                  std::int32_t y0, std::int32_t y1, const GeRasterContext& context,
                                  GeRasterStatsBlocks& stats);

// Takes the set-up triangles of one draw: stored for the end of the list, or drawn now when deferral is off.
void defer_raster_batch(orvix::GuestMemory& memory, const GeRegisterFile& registers, const GeRasterContext& context,
                        const std::vector<GeRasterTriangle>& triangles, GeRasterStats& stats);

// Rasterises and empties the store.
void flush_deferred_batches();

// The number of triangles and batches waiting.
std::size_t deferred_triangle_count();
std::size_t deferred_batch_count();

// The rectangle's rows over the pool, one stats block per worker; the blocks' pixel counters are added to stats.
void rasterize_rectangle_parallel(const RectangleRowsJob& job, std::int32_t first_row, std::int32_t last_row,
                                  GeRasterStats& stats);

// fill_rectangle_rows on this thread when pixel_count is below the pixel threshold or the pool has one thread, else
// over the pool.
void fill_rectangle_parallel(const RectangleFillJob& job, std::uint64_t pixel_count, std::int32_t first_row,
                             std::int32_t last_row, GeRasterStats& stats);

} // namespace mox
