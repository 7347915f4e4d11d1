#pragma once

// The widescreen HUD parameters of a draw's framebuffer for the primitive path: the HUD factor, the target's centre
// in guest pixels and the scale from 480 guest pixels to the target's width.

#include "dx12/ge_renderer.h"

#include <cstdint>
#include <optional>

namespace mox {

// widescreen: the native path is active, the settings are loaded and widescreen is on; factor: the widescreen HUD
// factor; target_width: the width of the draw's framebuffer target, nothing when it has none. A factor that is not
// positive and finite, or within 0.00001 of 1, keeps the defaults.
Dx12HudParams hud_params_for(bool widescreen, float factor, std::optional<std::uint32_t> target_width);

} // namespace mox
