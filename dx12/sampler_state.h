#pragma once

// The sampler of a draw: its filter code, its key in the sampler cache, its description, and the slots of the
// 128-slot sampler heap (slot 0 is the default sampler). Numeric values are Direct3D 12's own.

#include "dx12/device_api.h"
#include "ge/draw_state_key.h"

#include <cstdint>
#include <unordered_map>

namespace mox {

inline constexpr std::uint32_t d3d12_filter_anisotropic = 0x55;
inline constexpr std::uint32_t d3d12_address_wrap = 1;
inline constexpr std::uint32_t d3d12_address_clamp = 3;
inline constexpr std::uint32_t sampler_heap_slots = 128;

// D3D12_FILTER of the draw: anisotropic with anisotropy 2 or more and mipmaps, else min 0x10, mag 0x04 and mip 0x01
// each when linear.
std::uint32_t sampler_filter_code(const GeDrawStateKey& key, std::uint32_t anisotropy);

// The filter code folded with the wrap and level state: the sampler cache's key.
std::uint64_t sampler_hash(std::uint32_t filter, const GeDrawStateKey& key);

// The sampler for the draw with the anisotropy setting and the texture LOD bias setting: comparison always, border
// transparent black.
Dx12SamplerDesc describe_sampler(std::uint32_t filter, const GeDrawStateKey& key, std::uint32_t anisotropy,
                                 float lod_bias);

using SamplerSlotMap = std::unordered_map<std::uint64_t, std::uint32_t>;

// The slot of the sampler with this hash: a known hash keeps its slot; a new one takes slot next_sampler, counts it
// up, records it and sets created (its sampler is still to be written there), or gets 0 once the heap's 127 slots
// after the default are taken.
std::uint32_t sampler_slot_for(SamplerSlotMap& samplers, std::uint32_t& next_sampler, std::uint64_t hash,
                               bool& created);

} // namespace mox
