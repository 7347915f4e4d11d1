// Stand-in for the texture cache until it lands: no texture is ever cached or created, so every textured draw of
// the native path counts as one without a texture.
#include "dx12/ge_renderer.h"

namespace mox {

std::uint64_t dx12_texture_key_hash(const GeDrawStateKey& key) { return key.texture_key_hash; }

void dx12_cache_texture_key(GeDrawStateKey& key) {
    key.texture_key_hash = 0;
    key.texture_key_hash_copy = 0;
}

bool dx12_texture_is_render_target(const GeDrawStateKey&) { return false; }
bool dx12_texture_needs_refresh(const GeDrawStateKey&) { return false; }
bool dx12_texture_lookup_for_draw(const GeDrawStateKey&) { return false; }
bool dx12_texture_ready_for_draw(const GeDrawStateKey&) { return false; }

bool dx12_create_texture_move(const GeDrawStateKey&, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::vector<std::uint8_t>&&) {
    return false;
}

bool dx12_create_texture_copy(const GeDrawStateKey&, std::uint32_t, std::uint32_t, std::span<const std::uint8_t>) {
    return false;
}

Dx12HudParams dx12_hud_params_for_draw(const GeDrawStateKey&) { return {}; }

} // namespace mox
