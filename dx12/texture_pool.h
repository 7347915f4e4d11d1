#pragma once

// The texture pool: up to 24 Direct3D 12 heaps of 64 MiB from which texture resources are placed at first-fit
// offsets. A placement gives its range back when its last reference goes; the frame slots keep references to
// retired placements until the GPU has passed them. A texture that cannot be placed is committed instead.

#include "dx12/device_api.h"
#include "dx12/ge_device.h"
#include "dx12/free_ranges.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace mox {

struct TextureCacheEntry;

inline constexpr std::uint64_t texture_pool_heap_bytes = 0x4000000;
inline constexpr std::uint64_t texture_pool_heap_alignment = 0x10000;
inline constexpr std::size_t texture_pool_max_heaps = 24;

struct PoolHeap {
    Dx12HeapRef heap;
    FreeRanges free_ranges;
};

// Always owned through shared pointers (make_texture_pool).
class Dx12TexturePool : public std::enable_shared_from_this<Dx12TexturePool> {
public:
    Dx12TexturePool(Dx12DeviceApi& api, Dx12Device device) : api(&api), device(device) {}
    ~Dx12TexturePool(); // destroy_texture_pool: no placement is left, so no lock is taken
    Dx12TexturePool(const Dx12TexturePool&) = delete;
    Dx12TexturePool& operator=(const Dx12TexturePool&) = delete;

    Dx12DeviceApi* api;
    Dx12Device device; // not owned
    std::mutex mutex;  // guards heaps and every free map
    std::vector<PoolHeap> heaps;
};

// A texture's range in the pool; gives it back when destroyed (release_placement).
struct Dx12TexturePlacement {
    std::shared_ptr<Dx12TexturePool> pool;
    std::uint64_t heap_index = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    Dx12TexturePlacement(std::shared_ptr<Dx12TexturePool> pool, std::uint64_t heap_index, std::uint64_t offset,
                         std::uint64_t size);
    ~Dx12TexturePlacement();
    Dx12TexturePlacement(const Dx12TexturePlacement&) = delete;
    Dx12TexturePlacement& operator=(const Dx12TexturePlacement&) = delete;
};

// make_texture_pool (an empty pool on the device, through the renderer's device interface) and
// prewarm_texture_pool (one heap added when the pool has none) are declared with the renderer's inner operations.

// Adds one heap with a single free range; false, changing nothing, at 24 heaps or when CreateHeap fails. The caller
// holds the pool's mutex.
bool add_pool_heap(Dx12TexturePool& pool);

// Creates entry's resource for desc in COPY_DEST: placed in the renderer's pool (made when missing) when it fits,
// else committed. Sets entry's placement on a placed success, clears it otherwise. The HRESULT of the creation that
// made the resource, or of the committed fallback when that failed too.
HResult place_texture(const Dx12ResourceDesc& desc, TextureCacheEntry& entry);

} // namespace mox
