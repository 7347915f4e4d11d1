#pragma once

// The mip chain of a decoded RGBA8 texture: each level halves the one before in both dimensions, down to 1, and its
// rows are packed at width x 4 bytes.

#include <cstdint>
#include <optional>

namespace mox {

struct LevelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The size of the level after a level of width x height.
inline LevelSize next_level_size(LevelSize size) {
    return {size.width > 1 ? size.width / 2 : 1, size.height > 1 ? size.height / 2 : 1};
}

// Bytes of levels RGBA8 levels from width x height down; nothing when the sum overflows 64 bits.
std::optional<std::uint64_t> rgba_level_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels);

} // namespace mox
