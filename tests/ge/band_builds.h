#pragma once

// The builds of the band rasteriser that this host runs, each by name, for tests that hold every build to one rule.

#include "ge/triangle_band.h"

#include <vector>

namespace mox::test {

struct BandBuild {
    const char* name;
    void (*rasterize)(orvix::GuestMemory&, const GeRasterContext&, const GeRasterTriangle&, std::int32_t, std::int32_t,
                      GeRasterStats&);
};

inline std::vector<BandBuild> band_builds() {
    std::vector<BandBuild> builds{{"baseline", rasterize_triangle_band_baseline}};
#ifdef MOX_AVX2_FLAVOUR
    if (triangle_band_avx2_available()) {
        builds.push_back({"avx2", rasterize_triangle_band_avx2});
    }
#endif
    return builds;
}

} // namespace mox::test
