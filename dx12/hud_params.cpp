/*
 * Scales HUD placement to the target's width, assuming 480 when there is no target.
 */
#include "dx12/hud_params.h"

#include <algorithm>
#include <cmath>

namespace mox {

Dx12HudParams hud_params_for(bool widescreen, float factor, std::optional<std::uint32_t> target_width) {
    Dx12HudParams p;
    if (!widescreen || !std::isfinite(factor) || factor <= 0.0f || std::fabs(factor - 1.0f) < 0.00001f) {
        return p;
    }
    // A 960-wide target gives centre 480 and scale 0.5; width 0 counts as 1, which keeps the
    // division finite.
    const float w = target_width ? static_cast<float>(std::max<std::uint32_t>(*target_width, 1)) : 480.0f;
    p.hud_factor = factor;
    p.center_x = w * 0.5f;
    p.x_scale = 480.0f / w;
    return p;
}

} // namespace mox
