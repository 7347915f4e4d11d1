/*
 * Recycles texture descriptor slots through the caller's two lists: a returned slot waits with its
 * fence value or becomes free, and the next take collects what the fence has passed before reusing
 * or extending.
 */
#include "dx12/srv_slots.h"

#include <algorithm>

namespace mox {

void queue_srv_slot_release(std::vector<std::uint32_t>& free_slots, std::vector<SrvRelease>& releases,
                            std::uint32_t slot, std::uint64_t larger_fence, std::optional<std::uint64_t> completed) {
    if (slot == 0) {
        return;
    }
    // Waits at completed 7 with larger_fence 9; equal values, no fence or larger_fence 0 free it
    // at once.
    if (completed && larger_fence != 0 && *completed < larger_fence) {
        releases.push_back({slot, larger_fence});
    } else {
        free_slots.push_back(slot);
    }
}

std::uint32_t take_srv_slot(std::vector<std::uint32_t>& free_slots, std::vector<SrvRelease>& releases,
                            std::uint32_t& next_srv, std::optional<std::uint64_t> completed) {
    if (completed && !releases.empty()) {
        const std::uint64_t done = *completed;
        // Slots still waiting keep their order behind the passed ones.
        const auto waiting = std::stable_partition(releases.begin(), releases.end(), [done](const SrvRelease& r) {
            return r.fence_value <= done;
        });
        for (auto it = releases.begin(); it != waiting; ++it) {
            free_slots.push_back(it->slot);
        }
        releases.erase(releases.begin(), waiting);
    }
    if (!free_slots.empty()) {
        const std::uint32_t slot = free_slots.back();
        free_slots.pop_back();
        return slot;
    }
    // After 65,535 the counter stays at 65,536.
    if (next_srv <= srv_heap_last_slot) {
        return next_srv++;
    }
    return 0;
}

} // namespace mox
