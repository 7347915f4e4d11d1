#pragma once

#include <cstdint>

namespace mox {

// Counters of one rasteriser thread. Only the pixel counters feed reports; the rest are diagnostics.
struct GeRasterStats {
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
