// Stand-in for the texture pool and the SRV-slot and sampler allocators of the texture and render-state caches until
// they land: no pool (textures would be committed resources), SRV slots from the free list or the next unused slot,
// and the default sampler for every draw.
#include "dx12/ge_device.h"

namespace mox {

std::shared_ptr<Dx12TexturePool> make_texture_pool(Dx12Device) { return nullptr; }

void prewarm_texture_pool(const std::shared_ptr<Dx12TexturePool>&) {}

std::uint32_t allocate_srv_slot() {
    Dx12GeState& s = dx12_ge_state();
    if (!s.free_srv_slots.empty()) {
        const std::uint32_t slot = s.free_srv_slots.back();
        s.free_srv_slots.pop_back();
        return slot;
    }
    return s.next_srv <= 0xFFFF ? s.next_srv++ : 0;
}

std::uint32_t sampler_index_for_draw(const GeDrawStateKey&) { return 0; }

} // namespace mox
