#pragma once

// Shader-resource-view slots of the textures: a freed slot waits until the GPU has passed the fence of the frames
// that may still read it, then goes on the free stack, which is used before new slots.

#include <cstdint>
#include <optional>
#include <vector>

namespace mox {

struct SrvRelease {
    std::uint32_t slot = 0;
    std::uint64_t fence_value = 0;

    bool operator==(const SrvRelease&) const = default;
};

inline constexpr std::uint32_t srv_heap_last_slot = 65535;

// Gives slot back (slot 0 is ignored). larger_fence is the larger fence value of the two frame slots; completed is
// the fence's completed value, nothing when there is no fence. The slot waits in releases when the fence has not
// reached larger_fence, else it is free at once.
void queue_srv_slot_release(std::vector<std::uint32_t>& free_slots, std::vector<SrvRelease>& releases,
                            std::uint32_t slot, std::uint64_t larger_fence, std::optional<std::uint64_t> completed);

// Moves the releases whose fence has passed to the free stack (completed: the fence's completed value, read once by
// the caller when there is a fence and a release waits), then pops the newest free slot, else takes next_srv while
// it is at most 65,535; 0 when none is left.
std::uint32_t take_srv_slot(std::vector<std::uint32_t>& free_slots, std::vector<SrvRelease>& releases,
                            std::uint32_t& next_srv, std::optional<std::uint64_t> completed);

} // namespace mox
