/*
 * Gives textures memory from shared heaps, falling back to a committed resource. place_texture
 * asks the device for the size, takes a range under the pool's mutex and wraps it in a placement,
 * whose destructor hands the range back by heap index and offset. Heaps are appended and stay
 * until the pool is destroyed, which keeps those indices valid. Each placement shares ownership of
 * the pool, so the pool outlives its ranges.
 */
#include "dx12/texture_pool.h"

#include "dx12/ge_state.h"

#include <optional>

namespace mox {

Dx12TexturePool::~Dx12TexturePool() {
    for (PoolHeap& h : heaps) {
        h.free_ranges.clear();
        h.heap.reset();
    }
    heaps.clear();
}

Dx12TexturePlacement::Dx12TexturePlacement(std::shared_ptr<Dx12TexturePool> pool, std::uint64_t heap_index,
                                           std::uint64_t offset, std::uint64_t size)
    : pool(std::move(pool)), heap_index(heap_index), offset(offset), size(size) {}

Dx12TexturePlacement::~Dx12TexturePlacement() {
    if (!pool) {
        return;
    }
    {
        const std::lock_guard lock(pool->mutex);
        if (heap_index < pool->heaps.size()) {
            release_free_range(pool->heaps[heap_index].free_ranges, offset, size);
        }
    }
    // Released after the lock's scope has closed: this may be the last reference, and destroying
    // the pool under the lock would leave the guard unlocking a destroyed mutex.
    pool.reset();
}

std::shared_ptr<Dx12TexturePool> make_texture_pool(Dx12Device device) {
    return std::make_shared<Dx12TexturePool>(dx12_device_api(), device);
}

void prewarm_texture_pool(const std::shared_ptr<Dx12TexturePool>& pool) {
    if (!pool) {
        return;
    }
    const std::lock_guard lock(pool->mutex);
    if (pool->heaps.empty()) {
        // The result can be ignored, because a pool still empty gets another try in
        // take_pool_range.
        add_pool_heap(*pool);
    }
}

bool add_pool_heap(Dx12TexturePool& pool) {
    if (pool.heaps.size() >= texture_pool_max_heaps) {
        return false;
    }
    Dx12Heap heap;
    if (hr_failed(pool.api->create_heap(pool.device, texture_pool_heap_bytes, texture_pool_heap_alignment,
                                        Dx12HeapType::Default, dx12_heap_flag_non_rt_ds_textures, heap)) ||
        !heap) {
        return false;
    }
    PoolHeap h;
    h.heap = Dx12HeapRef::adopt(*pool.api, heap);
    h.free_ranges.emplace(0, texture_pool_heap_bytes);
    pool.heaps.push_back(std::move(h));
    return true;
}

namespace {

// The heap handle is copied out because the caller uses it after unlocking, when another thread's
// push_back may move the PoolHeap elements. The handle is borrowed from the pool.
struct PoolRange {
    std::uint64_t heap_index = 0;
    std::uint64_t offset = 0;
    Dx12Heap heap;
};

// First fit over the heaps, adding one when none has room. The caller holds the mutex.
std::optional<PoolRange> take_pool_range(Dx12TexturePool& pool, std::uint64_t size, std::uint64_t alignment) {
    std::uint64_t offset = 0;
    for (std::size_t i = 0; i < pool.heaps.size(); ++i) {
        if (allocate_free_range(pool.heaps[i].free_ranges, size, alignment, offset)) {
            return PoolRange{i, offset, pool.heaps[i].heap.get()};
        }
    }
    // Reached when every existing heap has refused the range, so heaps fill up before another 64
    // MiB is claimed.
    if (add_pool_heap(pool) && allocate_free_range(pool.heaps.back().free_ranges, size, alignment, offset)) {
        return PoolRange{pool.heaps.size() - 1, offset, pool.heaps.back().heap.get()};
    }
    return std::nullopt;
}

} // namespace

HResult place_texture(const Dx12ResourceDesc& desc, TextureCacheEntry& entry) {
    Dx12GeState& s = dx12_ge_state();
    Dx12DeviceApi& api = dx12_device_api();
    if (!s.texture_pool) {
        s.texture_pool = make_texture_pool(s.device.get());
    }
    Dx12TexturePool& pool = *s.texture_pool;
    // Small alignment comes first: a 16 x 16 RGBA8 texture can then take 4 KiB instead of the
    // usual 64 KiB. Zero lets Direct3D choose the default alignment.
    for (const std::uint64_t alignment : {std::uint64_t{4096}, std::uint64_t{0}}) {
        Dx12ResourceDesc placed = desc;
        placed.alignment = alignment;
        const Dx12AllocationInfo info = api.resource_allocation_info(s.device.get(), placed);
        if (info.size == UINT64_MAX) {
            continue; // the alignment is not allowed for this texture
        }
        std::optional<PoolRange> range;
        {
            const std::lock_guard lock(pool.mutex);
            // A size that cannot come from a 64 MiB heap ends the attempts, and the committed path
            // below takes over.
            if (info.size == 0 || info.size > texture_pool_heap_bytes) {
                break;
            }
            range = take_pool_range(pool, info.size, info.alignment != 0 ? info.alignment : 1);
        }
        if (!range) {
            break;
        }
        auto placement =
            std::make_shared<Dx12TexturePlacement>(pool.shared_from_this(), range->heap_index, range->offset, info.size);
        // The old resource goes before its placement, which the entry holds until it is replaced
        // or reset further down. Its range therefore cannot be handed out while the entry still
        // refers to a resource in it.
        entry.resource.reset();
        Dx12Resource resource;
        // COPY_DEST is the state that upload_pending_textures names as the one before its barrier,
        // so the two must change together.
        const HResult hr = api.create_placed_resource(s.device.get(), range->heap, range->offset, placed,
                                                      dx12_state::copy_dest, resource);
        if (!hr_failed(hr) && resource) {
            entry.resource = Dx12ResourceRef::adopt(api, resource);
            entry.placement = std::move(placement);
            return hr;
        }
        break; // the placement goes out of scope and its range is free again
    }
    entry.resource.reset();
    entry.placement.reset();
    Dx12Resource resource;
    // Uses the caller's desc, not the copy whose alignment was altered for placement.
    const HResult hr = api.create_committed_resource(s.device.get(), Dx12HeapType::Default, desc,
                                                     dx12_state::copy_dest, nullptr, resource);
    if (!hr_failed(hr) && resource) {
        entry.resource = Dx12ResourceRef::adopt(api, resource);
    }
    return hr;
}

} // namespace mox
