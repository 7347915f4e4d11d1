// Stand-in for the texture cache until it lands: no texture is ever cached or created, so every textured draw of
// the native path counts as one without a texture.
#include "dx12/ge_renderer.h"

namespace mox {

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
