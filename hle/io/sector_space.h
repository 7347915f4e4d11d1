#pragma once

#include <cstdint>

namespace mox {

struct IoState;

// Bytes per UMD sector, and the end of the byte offsets whose sector fits in 32 bits.
inline constexpr std::uint64_t umd_sector_size = 2048;
inline constexpr std::uint64_t sector_space_end = std::uint64_t{1} << 43;

// Fills up to count bytes at destination from byte offset of the synthetic UMD sector space and returns how many it
// delivered. Registered files give their bytes, everything else reads as zero; the count falls short when a host
// file cannot be opened or comes up short, when the offset leaves the space, or when MOX_SKIP_MOVIES suppresses a
// movie file. The destination is zeroed first, so undelivered bytes are zero. Counts into disc_read_stats.
std::uint64_t read_sector_space(IoState& io, std::uint64_t offset, std::uint64_t count, std::uint8_t* destination);

} // namespace mox
