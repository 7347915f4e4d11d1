#pragma once

// The two builds of rasterize_triangle_band, which picks the AVX2 one where the host runs it. Both draw the same
// bytes; tests call each.

#include "base/cpu_features.h"
#include "ge/ge_raster_stats.h"
#include "ge/raster_context.h"
#include "ge/raster_triangle.h"
#include "runtime/guest_memory.h"

#include <cstdint>

namespace mox {

void rasterize_triangle_band_baseline(orvix::GuestMemory& memory, const GeRasterContext& context,
                                      const GeRasterTriangle& triangle, std::int32_t first_row, std::int32_t last_row,
                                      GeRasterStats& stats);

// True when this build has the AVX2 band and the host runs it.
bool triangle_band_avx2_available();

#ifdef MOX_AVX2_FLAVOUR
// Only where triangle_band_avx2_available().
void rasterize_triangle_band_avx2(orvix::GuestMemory& memory, const GeRasterContext& context,
                                  const GeRasterTriangle& triangle, std::int32_t first_row, std::int32_t last_row,
                                  GeRasterStats& stats);
#endif

} // namespace mox
