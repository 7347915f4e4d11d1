#pragma once

#include <cstdint>

namespace mox {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    bool operator==(const PixelSize&) const = default;
};

// Where the settings learn the primary screen's size (Desktop resolution mode). The platform layer installs its
// source at start, before load_config; until then, and after set_screen_size_source(nullptr), the size is unknown
// ({0, 0}), which makes Desktop mode fall back to the custom size.
using ScreenSizeSource = PixelSize (*)();
void set_screen_size_source(ScreenSizeSource source);
PixelSize primary_screen_size();

} // namespace mox
