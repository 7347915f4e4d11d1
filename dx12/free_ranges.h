#pragma once

// The free byte ranges of one texture-pool heap: an ordered map from offset to length, first-fit allocation at an
// alignment, and release that merges a range with its free neighbours.

#include <cstdint>
#include <map>

namespace mox {

using FreeRanges = std::map<std::uint64_t, std::uint64_t>;

// Takes size bytes at the first offset, in ascending order, that is a multiple of alignment (never 0) and fits in a
// free range; the head and the tail of that range stay free. False, changing nothing, when no range fits.
bool allocate_free_range(FreeRanges& ranges, std::uint64_t size, std::uint64_t alignment, std::uint64_t& offset);

// Gives [offset, offset + size) back, joined to a free range that starts at its end and to one that ends at its start.
void release_free_range(FreeRanges& ranges, std::uint64_t offset, std::uint64_t size);

} // namespace mox
