#pragma once

// The GE's blend, depth and mask state reduced to what the renderer draws: the blend classification, the 12-bit
// pipeline summary, the pixel shader's five state words, the 64-bit pipeline key, and the pipeline description that
// follows from a key. Numeric values are Direct3D 12's own.

#include "dx12/device_api.h"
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

// The blend, rasterizer, depth and target fields of a GE pipeline for a key, with the renderer's depth format and
// sample count; the root signature, the shaders and the input layout are the caller's (packed vertices take
// VSMainPacked0115 and the packed layout, others VSMain and the Dx12Vertex layout).
Dx12PipelineDesc describe_ge_pipeline(std::uint64_t key, std::uint32_t depth_format, std::uint32_t msaa_samples,
                                      std::uint32_t msaa_quality);

} // namespace mox
