// Stand-in for the texture pool and the SRV-slot and sampler allocators of the texture and render-state caches until
// they land: no pool (textures would be committed resources), SRV slots through the slot rule of the texture cache,
// and the default sampler for every draw.
#include "dx12/ge_device.h"

#include <optional>

namespace mox {

std::shared_ptr<Dx12TexturePool> make_texture_pool(Dx12Device) { return nullptr; }

void prewarm_texture_pool(const std::shared_ptr<Dx12TexturePool>&) {}

std::uint32_t allocate_srv_slot() {
    Dx12GeState& s = dx12_ge_state();
    std::optional<std::uint64_t> completed;
    if (s.fence && !s.srv_releases.empty()) {
        completed = dx12_device_api().fence_completed_value(s.fence.get());
    }
    return allocate_srv_slot(s.free_srv_slots, s.srv_releases, s.next_srv, completed);
}

std::uint32_t sampler_index_for_draw(const GeDrawStateKey&) { return 0; }

} // namespace mox
