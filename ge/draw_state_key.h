#pragma once

// The draw-state key: the GE registers that decide how a primitive looks, condensed into one flat record that the
// GPU path uses to find its render target, its texture and its render state.

#include "ge/ge_registers.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace mox {

// Each field is a masked register field unless its comment says otherwise; a bool is one byte holding 0 or 1.
struct GeDrawStateKey {
    std::uint32_t prim_type = 0;    // PRIM bits 16-18
    std::uint32_t vertex_count = 0; // PRIM bits 0-15
    std::uint32_t vertex_type = 0;
    std::uint32_t framebuffer_address = 0; // with the VRAM base 0x04000000
    std::uint32_t framebuffer_width = 0;   // pixels
    std::uint32_t framebuffer_format = 0;  // 0 565, 1 5551, 2 4444, 3 8888
    std::uint32_t texture_format = 0;
    std::uint32_t texture_address = 0; // level 0's
    std::uint32_t texture_buffer_width = 0;
    std::uint32_t texture_width = 0;
    std::uint32_t texture_height = 0;
    std::uint32_t texture_function = 0;
    bool texture_alpha = false;
    bool texture_double = false;
    std::uint32_t texture_env_color = 0;
    std::uint32_t clut_address = 0;
    std::uint32_t clut_format = 0; // 0 565, 1 5551, 2 4444, 3 8888
    std::uint32_t clut_shift = 0;
    std::uint32_t clut_mask = 0;
    std::uint32_t clut_start = 0; // start entry, a multiple of 16
    std::uint32_t clut_hash = 0;  // 0 when not computed
    std::uint64_t texture_hash = 0;
    std::uint64_t texture_key_hash = 0; // set by the renderer's texture cache
    std::uint64_t texture_key_hash_copy = 0;
    bool swizzled = false;
    bool mag_linear_copy = false;
    bool min_linear = false;
    bool mag_linear = false;
    bool mipmapped = false;
    bool mip_linear = false;
    std::uint32_t max_level = 0;
    std::uint32_t level_mode = 0; // 0 automatic, 1 constant, 2 slope
    std::int32_t level_bias = 0;
    std::uint32_t level_slope = 0; // float bits
    std::uint32_t constant_level = 0;
    std::array<std::uint32_t, 8> level_address{};
    std::array<std::uint32_t, 8> level_buffer_width{}; // texels, at least 1
    std::array<std::uint32_t, 8> level_width{};
    std::array<std::uint32_t, 8> level_height{};
    bool clamp_u = false;
    bool clamp_v = false;
    std::uint32_t scissor_x1 = 0;
    std::uint32_t scissor_y1 = 0;
    std::uint32_t scissor_x2 = 0; // framebuffer_width - 1 when SCISSOR2 is 0
    std::uint32_t scissor_y2 = 0; // 271 when SCISSOR2 is 0
    bool through_mode = false;
    bool hud_scissor_adjusted = false; // set when the widescreen HUD path has rescaled the scissor's x
    bool texture_enabled = false;
    bool blend_enabled = false;
    std::uint32_t blend_equation = 0;
    std::uint32_t blend_src = 0;
    std::uint32_t blend_dst = 0;
    std::uint32_t blend_fixed_a = 0;
    std::uint32_t blend_fixed_b = 0;
    std::uint32_t write_mask = 0; // a set bit keeps the old framebuffer bit; alpha in bits 24-31
    bool alpha_test_enabled = false;
    std::uint32_t alpha_test_func = 0;
    std::uint32_t alpha_ref = 0;
    std::uint32_t alpha_mask = 0;
    bool depth_test_enabled = false;
    bool depth_write_enabled = false;
    std::uint32_t depth_func = 0;
    bool fog_enabled = false;
    std::uint32_t fog_color = 0;
    float fog_end = 0;
    float fog_scale = 0;
    bool clear_mode = false;
    bool clear_color = false;
    bool clear_alpha = false; // alpha and stencil
    bool clear_depth = false;

    bool operator==(const GeDrawStateKey&) const = default;
};

static_assert(sizeof(bool) == 1 && std::is_trivially_copyable_v<GeDrawStateKey>);

// The key of the PRIM with parameter prim_parameter and vertex layout layout, with its CLUT hash.
GeDrawStateKey build_draw_state_key(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                                    std::uint32_t prim_parameter, const GeVertexLayout& layout);

// The same key with clut_hash left 0, for a caller that hashes the CLUT itself (the native draw path times it with
// the texture hash).
GeDrawStateKey fill_draw_state_key(const GeRegisterFile& registers, std::uint32_t prim_parameter,
                                   const GeVertexLayout& layout);

// The CLUT hash of a key with a CLUT format (4-7) and a CLUT address: FNV-1a over the 32-bit words of the entries a
// texel lookup can reach, (clut_start & limit) to ((clut_start | clut_mask) & limit) with limit 511 for 16-bit and
// 255 for 32-bit entries, and an odd 16-bit entry at the end as one value. 0 for other keys and for a block that
// is not wholly in guest memory.
std::uint32_t compute_clut_hash(const orvix::GuestMemory& memory, const GeDrawStateKey& key);

// The render state of the key's draw batch: the key, except that clear mode turns texturing, blending, the alpha
// and depth tests and fog off, writes depth as the clear's depth bit says, and masks the colour and alpha channels
// that the clear leaves alone.
GeDrawStateKey draw_batch_state(const GeDrawStateKey& key);

// The mip level a constant-mode draw samples: with mipmaps, a maximum level above 0 and level mode 1 (constant), the
// level bias / 16 (+ 0.5 unless mip filtering is linear), floored and clamped to 0..maximum level; otherwise 0.
std::uint32_t constant_level(bool mipmapped, std::uint32_t max_level, std::uint32_t level_mode, std::int32_t level_bias,
                             bool mip_linear);

// constant_level of the texture the registers describe.
std::uint32_t constant_level(const GeRegisterFile& registers);

} // namespace mox
