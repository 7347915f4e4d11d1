#pragma once

#include <cstdint>

namespace mox {

// Counters of one rasteriser thread. Only the pixel counters feed reports; the rest are diagnostics. Each fills a
// cache line of its own, so that the threads counting side by side do not share one.
struct alignas(64) GeRasterStats {
    std::uint64_t culled_triangles = 0;
    std::uint64_t flat_primitives = 0;
    std::uint64_t pixels_tested = 0;
    std::uint64_t pixels_written = 0;
    std::uint64_t vertices_on_screen = 0;
    bool bounds_valid = false;
    float min_x = 0; // screen bounds of points and line ends
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
    float max_abs_coordinate = 0;
};

} // namespace mox
