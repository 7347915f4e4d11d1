/*
 * Turns a draw's filter, wrap and level state into a sampler description and a heap slot shared by
 * draws with the same hash. The filter code comes first, because both the hash and the description
 * take it as input. The slot map and its counter belong to the caller, so nothing is kept here
 * between calls.
 */
#include "dx12/sampler_state.h"

#include "dx12/hash_combine.h"

#include <algorithm>

namespace mox {

std::uint32_t sampler_filter_code(const GeDrawStateKey& k, std::uint32_t anisotropy) {
    if (anisotropy >= 2 && k.mipmapped) {
        return d3d12_filter_anisotropic;
    }
    // Linear min and mip with point mag give 0x11; mip_linear counts only with mipmaps.
    return (k.min_linear ? 0x10u : 0u) | (k.mag_linear ? 0x04u : 0u) | (k.mipmapped && k.mip_linear ? 0x01u : 0u);
}

std::uint64_t sampler_hash(std::uint32_t filter, const GeDrawStateKey& k) {
    std::uint64_t seed = filter;
    for (const std::uint32_t v : {std::uint32_t{k.clamp_u}, std::uint32_t{k.clamp_v}, k.level_mode,
                                  static_cast<std::uint32_t>(k.level_bias), k.constant_level, k.max_level}) {
        seed = hash_combine64(seed, v);
    }
    return seed;
}

Dx12SamplerDesc describe_sampler(std::uint32_t filter, const GeDrawStateKey& k, std::uint32_t anisotropy,
                                 float lod_bias) {
    Dx12SamplerDesc d;
    d.filter = filter;
    d.address_u = k.clamp_u ? d3d12_address_clamp : d3d12_address_wrap;
    d.address_v = k.clamp_v ? d3d12_address_clamp : d3d12_address_wrap;
    d.address_w = d3d12_address_clamp;
    // level_bias counts sixteenths of a level: 8 adds 0.5.
    d.mip_lod_bias = std::clamp(lod_bias + static_cast<float>(k.level_bias) * 0.0625f, -16.0f, 16.0f);
    d.max_anisotropy = std::clamp<std::uint32_t>(anisotropy, 1, 16);
    d.comparison = 8; // always
    d.min_lod = 0;
    d.max_lod = static_cast<float>(k.max_level + 1);
    // Equal limits pin sampling to constant_level whatever the bias.
    if (k.level_mode == 1) {
        d.min_lod = static_cast<float>(k.constant_level);
        d.max_lod = static_cast<float>(k.constant_level);
    }
    return d;
}

std::uint32_t sampler_slot_for(SamplerSlotMap& samplers, std::uint32_t& next_sampler, std::uint64_t hash,
                               bool& created) {
    created = false;
    // Looked up before the capacity check, so known hashes still resolve once the heap is full.
    if (const auto it = samplers.find(hash); it != samplers.end()) {
        return it->second;
    }
    if (next_sampler > sampler_heap_slots - 1) {
        return 0;
    }
    const std::uint32_t slot = next_sampler++;
    samplers.emplace(hash, slot);
    created = true;
    return slot;
}

} // namespace mox
