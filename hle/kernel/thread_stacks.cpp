/*
 * Hands out and takes back guest stack ranges, using the list of released blocks and the
 * kernel.stack_low boundary as shared state. Carving prefers a released block and lowers the
 * boundary only when none fits; freeing merges blocks and raises the boundary again when one
 * touches it.
 */
#include "hle/kernel/thread_stacks.h"

#include "hle/kernel/kernel_state.h"
#include "runtime/guest_memory.h"

#include <algorithm>

namespace mox {

std::optional<StackPlacement> carve_thread_stack(const orvix::GuestMemory& memory, std::uint64_t size) {
    auto& blocks = kernel.free_stack_blocks;
    auto best = blocks.end();
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        const std::uint32_t length = it->end - it->start;
        // The strict comparison keeps the first of equally long blocks.
        if (length >= size && (best == blocks.end() || length < best->end - best->start)) {
            best = it;
        }
    }
    StackPlacement placement;
    if (best != blocks.end()) {
        placement.top = best->end;
        placement.bottom = best->end - static_cast<std::uint32_t>(size);
    } else {
        // Rounding down keeps the new top on a 256-byte boundary: 0x09FFFF80 gives 0x09FFFF00.
        const std::uint32_t top = kernel.stack_low & ~0xFFu;
        // Testing top < size first keeps the subtraction from wrapping below zero.
        if (top < size || top - size < kernel.heap_top) {
            return std::nullopt;
        }
        placement.top = top;
        placement.bottom = top - static_cast<std::uint32_t>(size);
    }
    // Nothing has been modified yet, so failing here leaves the list and the boundary as they
    // were.
    if (!memory.is_valid_range(placement.bottom, size)) {
        return std::nullopt;
    }
    if (best == blocks.end()) {
        kernel.stack_low = placement.bottom;
    } else if (placement.bottom == best->start) {
        blocks.erase(best);
    } else {
        // The stack took the block's top end, so the lower part stays free and the list stays
        // sorted.
        best->end = placement.bottom;
    }
    return placement;
}

void free_stack_block(std::uint32_t top, std::uint32_t bottom) {
    if (bottom == 0 || bottom >= top) {
        return;
    }
    auto& blocks = kernel.free_stack_blocks;
    blocks.push_back(FreeStackBlock{bottom, top});
    std::sort(blocks.begin(), blocks.end(),
              [](const FreeStackBlock& a, const FreeStackBlock& b) { return a.start < b.start; });
    // Index of the last merged block. Touching ranges join as well as overlapping ones: [0x1000,
    // 0x2000) and [0x2000, 0x3000) become [0x1000, 0x3000).
    std::size_t merged = 0;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        if (blocks[i].start <= blocks[merged].end) {
            blocks[merged].end = std::max(blocks[merged].end, blocks[i].end);
        } else {
            blocks[++merged] = blocks[i];
        }
    }
    blocks.resize(merged + 1);
    // Runs after merging, so a block at the boundary gives back its whole joined length at once.
    for (;;) {
        const auto at_gap = std::find_if(blocks.begin(), blocks.end(),
                                         [](const FreeStackBlock& b) { return b.start == kernel.stack_low; });
        if (at_gap == blocks.end()) {
            break;
        }
        kernel.stack_low = at_gap->end;
        blocks.erase(at_gap);
    }
}

} // namespace mox
