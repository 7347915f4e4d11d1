/*
 * Switches that choose between drawing paths are read here from the environment and, for two of
 * them, the configuration. The functions ending in _setting evaluate their source on each call,
 * and those ending in _enabled keep the first answer for the life of the process, so a later
 * change has no effect on them. The software raster decision is split in two: one function gathers
 * live renderer state, the other decides from plain inputs.
 */
#include "ge/draw_path_switches.h"

#include "base/env_switch.h"
#include "dx12/ge_backend.h"
#include "dx12/ge_renderer.h"
#include "shell/config.h"

namespace mox {

bool skip_software_raster_setting() {
    constexpr const char* name = "ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER";
    // A non-empty variable decides alone, so it can turn skipping on or off against the
    // configuration. Otherwise a GPU backend, a loaded configuration and NativeGE are all
    // required.
    if (orvix::env_non_empty(name)) {
        return orvix::env_on_unless_empty_or_zero(name);
    }
    const Config& config = get_config();
    const GeBackend backend = config.Rendering.Backend;
    return (backend == GeBackend::DirectX12 || backend == GeBackend::Vulkan) && config.loaded &&
           config.Rendering.NativeGE;
}

bool hw_transform_setting() {
    constexpr const char* name = "ORVIX_GE_GPU_HW_TRANSFORM";
    if (orvix::env_non_empty(name)) {
        return orvix::env_on_unless_empty_or_exactly_zero(name);
    }
    const Config& config = get_config();
    // Until the configuration is loaded, its HardwareTransform value is ignored and the answer is
    // false.
    return config.Rendering.HardwareTransform && config.loaded;
}

bool skip_owned_raster_setting() {
    return orvix::env_default_on_unless_empty_or_leading_zero("ORVIX_GE_GPU_SKIP_OWNED_RASTER");
}

bool skip_displayed_raster_setting() {
    return orvix::env_default_on_unless_empty_or_leading_zero("ORVIX_GE_GPU_SKIP_DISPLAYED_RASTER");
}

bool hw_lit_setting() { return orvix::env_default_on_unless_empty_or_exactly_zero("ORVIX_GE_GPU_HW_LIT"); }

bool force_white_vertex_setting() {
    return orvix::env_on_unless_empty_or_exactly_zero("ORVIX_GE_GPU_FORCE_WHITE_VERTEX");
}

bool geometry_debug_colors_setting() {
    return orvix::env_on_unless_empty_or_exactly_zero("ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS");
}

bool hw_cull_setting() { return orvix::env_on_unless_empty_or_exactly_zero("ORVIX_GE_GPU_HW_CULL"); }

bool packed_0115_setting() { return orvix::env_default_on_unless_off_word("ORVIX_DX12_PACKED_0115"); }

bool vertex_cache_setting() { return orvix::env_default_on_unless_off_word("ORVIX_GE_VERTEX_CACHE"); }

bool direct_nonindexed_draw_setting() {
    return orvix::env_on_unless_empty_or_off_word("ORVIX_GE_DIRECT_NONINDEXED_DRAW");
}

bool hw_transform_enabled() {
    static const bool on = hw_transform_setting();
    return on;
}

bool hw_lit_enabled() {
    static const bool on = hw_lit_setting();
    return on;
}

bool force_white_vertex_enabled() {
    static const bool on = force_white_vertex_setting();
    return on;
}

bool geometry_debug_colors_enabled() {
    static const bool on = geometry_debug_colors_setting();
    return on;
}

bool hw_cull_enabled() {
    static const bool on = hw_cull_setting();
    return on;
}

bool packed_0115_enabled() {
    static const bool on = packed_0115_setting();
    return on;
}

bool vertex_cache_enabled() {
    static const bool on = vertex_cache_setting();
    return on;
}

bool direct_nonindexed_draw_enabled() {
    static const bool on = direct_nonindexed_draw_setting();
    return on;
}

// Skipping is possible in backend mode 1 alone. The general setting then wins outright; without
// it, the draw's framebuffer must be the one presented or displayed, so other targets still get
// software pixels.
bool skip_software_raster(const SkipRasterInputs& in, const GeRegisterFile& registers) {
    if (in.backend_mode != 1) {
        return false;
    }
    if (in.skip_setting) {
        return true;
    }
    // The mask drops the high bits and the low four: 0x04088000 becomes 0x088000. The addresses
    // compared with it must be in this same form to match.
    const std::uint32_t target = registers.words[ge_cmd::framebuffer_pointer] & 0x1FFFF0;
    // Zero stands for no address. Without that test, a draw to a framebuffer at offset 0 would
    // match when nothing is presented.
    if (in.skip_owned && in.presented_address != 0 && in.presented_address == target) {
        return true;
    }
    return in.skip_displayed && in.direct_present_active && in.display_address != 0 && in.display_address == target;
}

bool skip_software_raster_for_draw(const GeRegisterFile& registers) {
    const std::uint8_t mode = ge_renderer().backend_mode();
    // Returning early also delays the static settings below until the first draw in mode 1, when
    // they are read and fixed.
    if (mode != 1) {
        return false;
    }
    static const bool setting = skip_software_raster_setting();
    static const bool owned = skip_owned_raster_setting();
    static const bool displayed = skip_displayed_raster_setting();
    SkipRasterInputs in;
    in.backend_mode = mode;
    in.skip_setting = setting;
    in.skip_owned = owned;
    in.skip_displayed = displayed;
    // The renderer is asked for addresses when the general setting leaves the decision open, and
    // the display address is fetched only while direct present is active.
    if (!setting) {
        in.presented_address = owned ? dx12_direct_presented_address() : 0;
        in.direct_present_active = displayed && dx12_direct_present_active();
        in.display_address = in.direct_present_active ? dx12_display_address() : 0;
    }
    return skip_software_raster(in, registers);
}

} // namespace mox
