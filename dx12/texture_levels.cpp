/*
 * Sums a mip chain level by level, testing each step before it can wrap. For 4 x 2 and three
 * levels the sum is 32 + 8 + 4 = 44 bytes.
 */
#include "dx12/texture_levels.h"

#include <cstdint>

namespace mox {

std::optional<std::uint64_t> rgba_level_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
    std::uint64_t total = 0;
    LevelSize size{width, height};
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint64_t texels = std::uint64_t{size.width} * size.height;
        if (texels > UINT64_MAX / 4 || total + texels * 4 < total) {
            return std::nullopt;
        }
        total += texels * 4;
        size = next_level_size(size);
    }
    return total;
}

} // namespace mox
