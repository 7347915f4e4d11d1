/*
 * Splits a free range on allocation and joins neighbours again on release, so touching ranges do
 * not pile up as fragments. Callers must release exactly the offset and size they were given, as
 * neither is checked.
 */
#include "dx12/free_ranges.h"

#include <iterator>

namespace mox {

bool allocate_free_range(FreeRanges& ranges, std::uint64_t size, std::uint64_t alignment, std::uint64_t& offset) {
    for (auto it = ranges.begin(); it != ranges.end(); ++it) {
        const std::uint64_t c = it->first;
        const std::uint64_t d = c + it->second;
        // Rounds up: start 100 at alignment 64 gives 128. The next test catches a wrapped sum and
        // ensures that d - e cannot go below zero.
        const std::uint64_t e = (c + alignment - 1) / alignment * alignment;
        if (e < c || e > d || size > d - e) {
            continue;
        }
        const std::uint64_t f = e + size;
        ranges.erase(it);
        if (c < e) {
            ranges.emplace(c, e - c);
        }
        if (f < d) {
            ranges.emplace(f, d - f);
        }
        offset = e;
        return true;
    }
    return false;
}

void release_free_range(FreeRanges& ranges, std::uint64_t offset, std::uint64_t size) {
    // The following range is absorbed first, so the preceding one then grows by both: with [0, 64)
    // and [128, 192) free, releasing 64 bytes at 64 leaves [0, 192).
    if (const auto next = ranges.find(offset + size); next != ranges.end()) {
        size += next->second;
        ranges.erase(next);
    }
    auto after = ranges.lower_bound(offset);
    if (after != ranges.begin()) {
        auto before = std::prev(after);
        if (before->first + before->second == offset) {
            before->second += size;
            return;
        }
    }
    ranges.emplace(offset, size);
}

} // namespace mox
