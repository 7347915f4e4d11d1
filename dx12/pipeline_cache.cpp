/*
 * Caches pipelines and samplers in the shared renderer state, so that a draw pays for creation
 * only when its state is new. Pipelines are looked up by a packed key from which their description
 * is rebuilt, while samplers are found by a hash that leads to a heap slot. The device, root
 * signature, shaders and heaps must exist before either lookup has to create something.
 */
#include "dx12/pipeline_cache.h"

#include "dx12/ge_device.h"
#include "dx12/render_state.h"
#include "dx12/sampler_state.h"
#include "shell/config.h"
#include "shell/log_file.h"

#include <string>

namespace mox {

namespace {

Dx12CpuDescriptor sampler_cpu_handle(Dx12GeState& s, std::uint32_t slot) {
    const Dx12CpuDescriptor start = dx12_device_api().descriptor_heap_cpu_start(s.sampler_heap.get());
    // The increment is the device's own descriptor size, so a slot's address has to be computed
    // with it.
    return {start.ptr + std::uintptr_t{slot} * s.sampler_increment};
}

} // namespace

Dx12Pipeline dx12_pipeline_for_key(std::uint64_t key) {
    Dx12GeState& s = dx12_ge_state();
    if (const auto it = s.pipelines.find(key); it != s.pipelines.end()) {
        return it->second.get();
    }
    Dx12DeviceApi& api = dx12_device_api();
    const bool packed = (key & pipeline_key_packed) != 0;
    // Depth format and sample settings are not part of the key, so pipelines cached under other
    // values of them would still be found.
    Dx12PipelineDesc desc = describe_ge_pipeline(key, s.depth_format, s.msaa_samples, s.msaa_quality);
    desc.root_signature = s.root_signature.get();
    desc.vertex_shader = packed ? s.ge_packed_vertex_shader.get() : s.ge_vertex_shader.get();
    desc.pixel_shader = s.ge_pixel_shader.get();
    const std::span<const Dx12InputElement> layout = packed ? packed_0115_input_layout() : ge_vertex_input_layout();
    desc.input_layout.assign(layout.begin(), layout.end());
    Dx12Pipeline pipeline;
    const HResult hr = api.create_graphics_pipeline(s.device.get(), desc, pipeline);
    // A success code without a pipeline counts as a failure too and is logged with a generic error
    // code.
    if (hr_failed(hr) || !pipeline) {
        std::string message;
        format_hresult_error(message, hr_failed(hr) ? hr : hr_fail, "CreateGraphicsPipelineState(DX12 GE)");
        log_message("dx12 ge pipeline", message);
        return {};
    }
    // The cache takes ownership; the caller gets a plain handle that is valid as long as the entry
    // stays.
    s.pipelines.emplace(key, Dx12PipelineRef::adopt(api, pipeline));
    return pipeline;
}

std::uint32_t sampler_index_for_draw(const GeDrawStateKey& key) {
    Dx12GeState& s = dx12_ge_state();
    const std::uint32_t anisotropy = get_config().Rendering.AnisotropicFiltering;
    const std::uint32_t filter = sampler_filter_code(key, anisotropy);
    bool created = false;
    const std::uint32_t slot = sampler_slot_for(s.samplers, s.next_sampler, sampler_hash(filter, key), created);
    // Only a new slot needs its descriptor written; a hit reuses the one already in the heap.
    if (created) {
        dx12_device_api().create_sampler(s.device.get(), describe_sampler(filter, key, anisotropy, texture_lod_bias()),
                                         sampler_cpu_handle(s, slot));
    }
    return slot;
}

} // namespace mox
