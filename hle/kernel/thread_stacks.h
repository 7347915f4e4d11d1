#pragma once

#include <cstdint>
#include <optional>

namespace orvix {
class GuestMemory;
}

namespace mox {

// Thread stacks live between heap_top (below) and the boot stack (above): new stacks take the best-fitting released
// range of free_stack_blocks, or are carved downwards from stack_low.

struct StackPlacement {
    std::uint32_t bottom = 0; // lowest stack byte
    std::uint32_t top = 0;    // one past the highest stack byte
};

// Places a stack of size bytes (a multiple of 256; 2^32 or more never fits): the free block of the smallest length
// that holds it (the first among equals) gives its top bytes, else the stack goes below stack_low, never under
// heap_top. The range must be guest memory. Nothing changes when there is no room.
std::optional<StackPlacement> carve_thread_stack(const orvix::GuestMemory& memory, std::uint64_t size);

// Returns [bottom, top) to free_stack_blocks, merged with its neighbours; ranges that begin at stack_low go back to
// the free gap below it. Nothing when bottom is 0 or not below top.
void free_stack_block(std::uint32_t top, std::uint32_t bottom);

} // namespace mox
