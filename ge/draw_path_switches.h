#pragma once

// The switches that choose between the software rasteriser and the native Direct3D 12 path and turn features of
// the GPU path on or off. Each *_setting parser reads the environment (and the settings) every time it is called;
// each getter reads its switch once and keeps the value for the run. ORVIX_GE_PHASE_DIAG and
// ORVIX_REALTIME_SPEED_DIAG are read by ge_phase_diag_enabled and realtime_speed_diag_enabled.

#include "ge/ge_registers.h"

#include <cstdint>

namespace mox {

// ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER when set and not empty (on unless it starts with '0'); otherwise the settings:
// a Direct3D 12 or Vulkan backend, loaded settings and NativeGE.
bool skip_software_raster_setting();

// ORVIX_GE_GPU_HW_TRANSFORM when set and not empty (off only for exactly "0"); otherwise the settings:
// HardwareTransform and loaded settings. Native draws may stage vertices for GPU transform.
bool hw_transform_setting();

// ORVIX_GE_GPU_SKIP_OWNED_RASTER and ORVIX_GE_GPU_SKIP_DISPLAYED_RASTER: on unless empty or starting with '0'.
bool skip_owned_raster_setting();
bool skip_displayed_raster_setting();

// ORVIX_GE_GPU_HW_LIT: on unless empty or exactly "0". Lit draws may use the decode jobs, lighting on the CPU.
bool hw_lit_setting();

// ORVIX_GE_GPU_FORCE_WHITE_VERTEX, ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS, ORVIX_GE_GPU_HW_CULL: on when set to a value
// other than the empty text and exactly "0".
bool force_white_vertex_setting();
bool geometry_debug_colors_setting();
bool hw_cull_setting();

// ORVIX_DX12_PACKED_0115 and ORVIX_GE_VERTEX_CACHE: on unless "0", "false", "FALSE", "off" or "OFF".
bool packed_0115_setting();
bool vertex_cache_setting();

// ORVIX_GE_DIRECT_NONINDEXED_DRAW: on when set to a value that is neither empty nor one of those words.
bool direct_nonindexed_draw_setting();

// The same, read once.
bool hw_transform_enabled();
bool hw_lit_enabled();
bool force_white_vertex_enabled();
bool geometry_debug_colors_enabled();
bool hw_cull_enabled();
bool packed_0115_enabled();
bool vertex_cache_enabled();
bool direct_nonindexed_draw_enabled();

// What decides whether a draw's software rasterisation may be dropped.
struct SkipRasterInputs {
    std::uint8_t backend_mode = 0; // 1: the native Direct3D 12 path
    bool skip_setting = false;     // skip_software_raster_setting
    bool skip_owned = true;        // skip_owned_raster_setting
    bool skip_displayed = true;    // skip_displayed_raster_setting
    std::uint32_t presented_address = 0;
    bool direct_present_active = false;
    std::uint32_t display_address = 0;
};

// The rule on given inputs: never off the native path; always with the setting; else when the draw's framebuffer
// (register 0x9C & 0x1FFFF0) is the one the direct present showed last (skip_owned), or, while the direct present is
// active, the one on display (skip_displayed). A zero address matches nothing.
bool skip_software_raster(const SkipRasterInputs& inputs, const GeRegisterFile& registers);

// The rule with the renderer's state and the switches read once: true when the Direct3D 12 path renders the draw
// and its software rasterisation can be dropped.
bool skip_software_raster_for_draw(const GeRegisterFile& registers);

} // namespace mox
