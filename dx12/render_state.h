#pragma once

// The GE's blend, depth and mask state reduced to what the renderer draws: the blend classification, the 12-bit
// pipeline summary, the pixel shader's five state words, the 64-bit pipeline key, and the pipeline description that
// follows from a key. Numeric values are Direct3D 12's own.

#include "ge/draw_state_key.h"

#include <array>
#include <cstdint>

namespace mox {

enum class BlendKind : std::uint8_t {
    Opaque = 0,
    AlphaBlend = 1,
    FixedReplace = 2,
    FixedAdd = 3,
    BlendFactor = 4,
    AlphaAdd = 5,
};

BlendKind blend_kind(const GeDrawStateKey& key);

// Bit 0 depth test, 1 depth write, 2-4 depth function, 5-7 BlendKind, 8-11 red, green, blue, alpha written.
std::uint64_t pipeline_state_bits(const GeDrawStateKey& key);

// AlphaControlPacked, TextureControlPacked, TextureEnvPacked, FogControlPacked, FramebufferFormat.
std::array<std::uint32_t, 5> pixel_state_words(const GeDrawStateKey& key, std::uint8_t texture_flag);

// The state bits with the packed-vertex (63), cull (62) and clockwise-front (61, only with cull) flags.
std::uint64_t pipeline_key(std::uint64_t state_bits, bool packed, bool cull, bool front_clockwise);

inline constexpr std::uint64_t pipeline_key_packed = 1ull << 63;
inline constexpr std::uint64_t pipeline_key_cull = 1ull << 62;
inline constexpr std::uint64_t pipeline_key_front_clockwise = 1ull << 61;

// D3D12_COMPARISON_FUNC of a GE depth function (its low three bits).
std::uint32_t d3d12_comparison_of_ge_depth_func(std::uint32_t depth_func);

namespace d3d12_value {
inline constexpr std::uint32_t blend_zero = 1;
inline constexpr std::uint32_t blend_one = 2;
inline constexpr std::uint32_t blend_src_alpha = 5;
inline constexpr std::uint32_t blend_inv_src_alpha = 6;
inline constexpr std::uint32_t blend_blend_factor = 14;
inline constexpr std::uint32_t blend_inv_blend_factor = 15;
inline constexpr std::uint32_t blend_op_add = 1;
inline constexpr std::uint32_t fill_solid = 3;
inline constexpr std::uint32_t cull_none = 1;
inline constexpr std::uint32_t cull_back = 3;
inline constexpr std::uint32_t depth_write_zero = 0;
inline constexpr std::uint32_t depth_write_all = 1;
inline constexpr std::uint32_t comparison_always = 8;
inline constexpr std::uint32_t topology_type_triangle = 3;
inline constexpr std::uint32_t format_r8g8b8a8_unorm = 28;
} // namespace d3d12_value

// Render target 0's blend of a GE pipeline.
struct GePipelineBlend {
    bool blend_enable = false;
    std::uint32_t src_blend = d3d12_value::blend_one;
    std::uint32_t dest_blend = d3d12_value::blend_zero;
    std::uint32_t blend_op = d3d12_value::blend_op_add;
    std::uint32_t src_blend_alpha = d3d12_value::blend_one;
    std::uint32_t dest_blend_alpha = d3d12_value::blend_zero;
    std::uint32_t blend_op_alpha = d3d12_value::blend_op_add;
    std::uint8_t write_mask = 0; // D3D12_COLOR_WRITE_ENABLE bits: red 1, green 2, blue 4, alpha 8

    bool operator==(const GePipelineBlend&) const = default;
};

// Everything a GE pipeline state object is made from besides the root signature and the shaders' bytecode, which
// are the renderer's own: packed vertices take VSMainPacked0115 and the packed input layout, others VSMain and the
// Dx12Vertex layout; the pixel shader is PSMain. No alpha-to-coverage, independent blend or logic operation; no
// depth bias; stencil off.
struct GePipelineDesc {
    bool packed_vertices = false;
    GePipelineBlend blend;
    std::uint32_t sample_mask = 0xFFFFFFFF;
    std::uint32_t fill_mode = d3d12_value::fill_solid;
    std::uint32_t cull_mode = d3d12_value::cull_none;
    bool front_counter_clockwise = true;
    bool depth_clip_enable = true;
    bool depth_enable = false;
    std::uint32_t depth_write_mask = d3d12_value::depth_write_zero;
    std::uint32_t depth_func = d3d12_value::comparison_always;
    bool stencil_enable = false;
    std::uint32_t topology_type = d3d12_value::topology_type_triangle;
    std::uint32_t render_target_format = d3d12_value::format_r8g8b8a8_unorm;
    std::uint32_t depth_format = 0; // a DXGI format
    std::uint32_t sample_count = 1;
    std::uint32_t sample_quality = 0;

    bool operator==(const GePipelineDesc&) const = default;
};

// The description of the pipeline for a key, with the renderer's depth format and sample count.
GePipelineDesc describe_ge_pipeline(std::uint64_t key, std::uint32_t depth_format, std::uint32_t msaa_samples,
                                    std::uint32_t msaa_quality);

} // namespace mox
