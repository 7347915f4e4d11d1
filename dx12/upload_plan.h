#pragma once

// Where a pending texture's bytes go on their way to the GPU: an offset in the frame slot's upload arena when the
// arena has room, and the copy of each level's rows into a staging buffer laid out by copyable footprints.

#include "dx12/ge_state.h"

#include <cstdint>
#include <optional>
#include <span>

namespace mox {

inline constexpr std::uint64_t texture_arena_alignment = 512; // a placed footprint's offset alignment

// The arena offset for total bytes when the arena holds used bytes: used rounded up to 512, when total fits behind
// it in the arena; nothing otherwise.
std::optional<std::uint64_t> arena_offset_for(std::uint64_t used, std::uint64_t total);

// Copies the RGBA8 levels (rows packed at width x 4, level after level, from width x height down) into staging, row
// r of level i at footprints[i].offset + r x its row pitch. One footprint per level.
void stage_rgba_levels(std::uint8_t* staging, std::span<const Dx12Footprint> footprints, const std::uint8_t* rgba,
                       std::uint32_t width, std::uint32_t height);

} // namespace mox
