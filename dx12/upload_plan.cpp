/*
 * Finds room in the upload arena and spreads tightly packed rows out to the row pitch the GPU copy
 * expects.
 */
#include "dx12/upload_plan.h"

#include "dx12/texture_levels.h"

#include <cstring>

namespace mox {

std::optional<std::uint64_t> arena_offset_for(std::uint64_t used, std::uint64_t total) {
    const std::uint64_t f = (used + texture_arena_alignment - 1) / texture_arena_alignment * texture_arena_alignment;
    // The first test catches a wrapped rounding, and subtracting f from the arena size avoids an
    // overflow in f + total.
    if (f < used || f > texture_arena_bytes || total > texture_arena_bytes - f) {
        return std::nullopt;
    }
    return f;
}

void stage_rgba_levels(std::uint8_t* staging, std::span<const Dx12Footprint> footprints, const std::uint8_t* rgba,
                       std::uint32_t width, std::uint32_t height) {
    LevelSize size{width, height};
    for (const Dx12Footprint& fp : footprints) {
        const std::size_t row_bytes = std::size_t{size.width} * 4;
        for (std::uint32_t r = 0; r < size.height; ++r) {
            // A row of 3 texels advances the source by 12 bytes but the destination by the full
            // pitch, such as 256; the padding is left unwritten.
            std::memcpy(staging + fp.offset + std::uint64_t{r} * fp.row_pitch, rgba, row_bytes);
            rgba += row_bytes;
        }
        size = next_level_size(size);
    }
}

} // namespace mox
