// The device interface of a host without Direct3D 12: the factory answers DXGI_ERROR_UNSUPPORTED, as the system does
// without a display, so set-up takes its failure path. Nothing else can be reached without a factory.
#include "dx12/device_api.h"

namespace mox {

namespace {

// Holds no state and hands out no handles. Methods with a result code report failure, apart from
// device_removed_reason; the void ones do nothing or empty their output. Handle outputs are left
// as the caller passed them, so a default-constructed handle stays 0.
class HostlessDx12Api final : public Dx12DeviceApi {
public:
    // Dx12Ref calls add_ref and release only for non-zero handles, and none comes from here, so
    // there is no count to keep.
    void add_ref(std::uintptr_t) override {}
    void release(std::uintptr_t) override {}
    // Empty is the interface's answer for a code without system text, so a caller that wants a
    // readable message has to print the code itself.
    std::string system_message(HResult) override { return {}; }
    // The code 0x887A0004 has its top bit set, so as a signed HResult it is negative and hr_failed
    // is true for it.
    HResult create_factory(Dx12Factory&) override { return dxgi_error_unsupported; }
    // DXGI gives this code for an index past the last adapter, so a loop over adapters ends at
    // index 0, as with an empty list.
    HResult enum_adapter_by_gpu_preference(Dx12Factory, std::uint32_t, Dx12Adapter&) override {
        return dxgi_error_not_found;
    }
    HResult adapter_desc(Dx12Adapter, Dx12AdapterDesc&) override { return dxgi_error_unsupported; }
    HResult make_window_association(Dx12Factory, Dx12Window, std::uint32_t) override {
        return dxgi_error_unsupported;
    }
    HResult create_swap_chain_for_hwnd(Dx12Factory, Dx12Queue, Dx12Window, const Dx12SwapChainDesc&,
                                       Dx12SwapChain&) override {
        return dxgi_error_unsupported;
    }
    HResult query_swap_chain3(Dx12SwapChain, Dx12SwapChain&) override { return dxgi_error_unsupported; }
    HResult swap_chain_get_buffer(Dx12SwapChain, std::uint32_t, Dx12Resource&) override {
        return dxgi_error_unsupported;
    }
    HResult swap_chain_resize_buffers(Dx12SwapChain, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                      std::uint32_t) override {
        return dxgi_error_unsupported;
    }
    // 0 is also a valid buffer index, so this answer does not signal failure;
    // swap_chain_get_buffer does that for the same index.
    std::uint32_t swap_chain_current_back_buffer(Dx12SwapChain) override { return 0; }
    HResult swap_chain_present(Dx12SwapChain, std::uint32_t, std::uint32_t) override {
        return dxgi_error_unsupported;
    }
    // Width and height are not written, so after false they hold whatever the caller put there.
    bool window_client_size(Dx12Window, std::uint32_t&, std::uint32_t&) override { return false; }
    HResult adapter_supports_device(Dx12Adapter) override { return dxgi_error_unsupported; }
    HResult create_device(Dx12Adapter, Dx12Device&) override { return dxgi_error_unsupported; }
    HResult check_format_support(Dx12Device, std::uint32_t, std::uint32_t& support1) override {
        // With no support bits set, a test for depth-stencil support (0 & 0x40) is false even if
        // the caller looks only at the bits.
        support1 = 0;
        return dxgi_error_unsupported;
    }
    HResult check_multisample_quality_levels(Dx12Device, std::uint32_t, std::uint32_t,
                                             std::uint32_t& levels) override {
        // In Direct3D 12 zero quality levels means the sample count is not supported, so a search
        // for a usable count finds none.
        levels = 0;
        return dxgi_error_unsupported;
    }
    // The one success code in this class: no device was ever made, so none was removed. A failure
    // code here would read as a lost device.
    HResult device_removed_reason(Dx12Device) override { return hr_ok; }
    HResult create_command_queue(Dx12Device, Dx12Queue&) override { return dxgi_error_unsupported; }
    HResult create_command_allocator(Dx12Device, Dx12Allocator&) override { return dxgi_error_unsupported; }
    HResult create_command_list(Dx12Device, Dx12Allocator, Dx12CommandList&) override {
        return dxgi_error_unsupported;
    }
    HResult reset_command_allocator(Dx12Allocator) override { return dxgi_error_unsupported; }
    HResult reset_command_list(Dx12CommandList, Dx12Allocator) override { return dxgi_error_unsupported; }
    HResult close_command_list(Dx12CommandList) override { return dxgi_error_unsupported; }
    // Nothing runs, and queue_signal fails as well, so no fence value ever becomes due.
    void execute_command_list(Dx12Queue, Dx12CommandList) override {}
    HResult queue_signal(Dx12Queue, Dx12Fence, std::uint64_t) override { return dxgi_error_unsupported; }
    HResult create_fence(Dx12Device, std::uint64_t, Dx12Fence&) override { return dxgi_error_unsupported; }
    // The value never advances, so polling for 1 would not end. A caller has to stop at the
    // failure of create_fence or queue_signal before it waits.
    std::uint64_t fence_completed_value(Dx12Fence) override { return 0; }
    HResult fence_set_event_on_completion(Dx12Fence, std::uint64_t, Dx12Event) override {
        return dxgi_error_unsupported;
    }
    // Events come back without a result code, so the empty handle is the failure answer.
    Dx12Event create_event() override { return {}; }
    void close_event(Dx12Event) override {}
    // This is Win32's WAIT_FAILED. It differs from 0 (signalled) and 258 (time-out), so the wait
    // is taken neither as finished nor as worth repeating.
    std::uint32_t wait_event(Dx12Event, std::uint32_t) override { return 0xFFFFFFFFu; }
    HResult create_committed_resource(Dx12Device, Dx12HeapType, const Dx12ResourceDesc&, std::uint32_t,
                                      const Dx12ClearValue*, Dx12Resource&) override {
        return dxgi_error_unsupported;
    }
    HResult create_heap(Dx12Device, std::uint64_t, std::uint64_t, Dx12HeapType, std::uint32_t, Dx12Heap&) override {
        return dxgi_error_unsupported;
    }
    HResult create_placed_resource(Dx12Device, Dx12Heap, std::uint64_t, const Dx12ResourceDesc&, std::uint32_t,
                                   Dx12Resource&) override {
        return dxgi_error_unsupported;
    }
    // Size and alignment are both 0, so the alignment must not be used as a divisor.
    Dx12AllocationInfo resource_allocation_info(Dx12Device, const Dx12ResourceDesc&) override { return {}; }
    void copyable_footprints(Dx12Device, const Dx12ResourceDesc&, std::uint32_t, std::uint32_t, std::uint64_t,
                             Dx12CopyableFootprints& out) override {
        // Replaces the whole structure, so layouts from an earlier call do not survive in a reused
        // one. The vectors are empty whatever count was asked for, so even element 0 does not
        // exist.
        out = Dx12CopyableFootprints{};
    }
    HResult map(Dx12Resource, void*& out) override {
        // Clears the pointer so that an address from an earlier mapping is not left for the caller
        // to write through.
        out = nullptr;
        return dxgi_error_unsupported;
    }
    void unmap(Dx12Resource) override {}
    HResult map_for_read(Dx12Resource, std::uint64_t, void*& out) override {
        // As in map, no old address is left behind, here for a caller about to read.
        out = nullptr;
        return dxgi_error_unsupported;
    }
    void unmap_after_read(Dx12Resource) override {}
    // 0 is the null GPU address.
    std::uint64_t resource_gpu_address(Dx12Resource) override { return 0; }
    HResult create_descriptor_heap(Dx12Device, Dx12DescriptorKind, std::uint32_t, bool,
                                   Dx12DescriptorHeap&) override {
        return dxgi_error_unsupported;
    }
    // With an increment of 0 and heap starts of 0, start + index * increment is 0 for every index,
    // so descriptors cannot be told apart by address.
    std::uint32_t descriptor_increment(Dx12Device, Dx12DescriptorKind) override { return 0; }
    Dx12CpuDescriptor descriptor_heap_cpu_start(Dx12DescriptorHeap) override { return {}; }
    Dx12GpuDescriptor descriptor_heap_gpu_start(Dx12DescriptorHeap) override { return {}; }
    // The view and sampler calls return nothing in Direct3D 12 either, so a caller learns of
    // trouble from the heap or resource creation before them.
    void create_shader_resource_view(Dx12Device, Dx12Resource, const Dx12SrvDesc&, Dx12CpuDescriptor) override {}
    void create_render_target_view(Dx12Device, Dx12Resource, Dx12CpuDescriptor) override {}
    void create_depth_stencil_view(Dx12Device, Dx12Resource, std::uint32_t, bool, Dx12CpuDescriptor) override {}
    void create_sampler(Dx12Device, const Dx12SamplerDesc&, Dx12CpuDescriptor) override {}
    HResult compile_shader(std::string_view, const char*, const char*, const char*, std::uint32_t, std::uint32_t,
                           Dx12Blob&, std::string& errors) override {
        // Emptied so that the text of an earlier compile is not reported with this failure. The
        // code is "not implemented" rather than "unsupported", which tells a missing compiler from
        // a missing device.
        errors.clear();
        return hr_not_implemented;
    }
    // A zero-length span, so a loop over the bytes runs no times.
    std::span<const std::uint8_t> blob_bytes(Dx12Blob) override { return {}; }
    HResult serialize_root_signature(const Dx12RootSignatureDesc&, Dx12Blob&, std::string& errors) override {
        // Same contract as compile_shader: no old text is kept, and the blob is left as passed in.
        errors.clear();
        return hr_not_implemented;
    }
    HResult create_root_signature(Dx12Device, Dx12Blob, Dx12RootSignature&) override {
        return dxgi_error_unsupported;
    }
    HResult create_graphics_pipeline(Dx12Device, const Dx12PipelineDesc&, Dx12Pipeline&) override {
        return dxgi_error_unsupported;
    }
    // Recording calls from here on have no result. Direct3D 12 reports recording errors when the
    // list is closed, and close_command_list fails here, so a caller that checks it still notices.
    void resource_barriers(Dx12CommandList, std::span<const Dx12Transition>) override {}
    void resolve_subresource(Dx12CommandList, Dx12Resource, std::uint32_t, Dx12Resource, std::uint32_t,
                             std::uint32_t) override {}
    void copy_resource(Dx12CommandList, Dx12Resource, Dx12Resource) override {}
    void copy_buffer_region(Dx12CommandList, Dx12Resource, std::uint64_t, Dx12Resource, std::uint64_t,
                            std::uint64_t) override {}
    void copy_buffer_to_texture(Dx12CommandList, Dx12Resource, std::uint32_t, Dx12Resource,
                                const Dx12Footprint&) override {}
    void copy_texture_to_buffer(Dx12CommandList, Dx12Resource, const Dx12Footprint&, Dx12Resource,
                                std::uint32_t) override {}
    void set_render_target(Dx12CommandList, Dx12CpuDescriptor, const Dx12CpuDescriptor*) override {}
    void clear_render_target(Dx12CommandList, Dx12CpuDescriptor, const float[4]) override {}
    void clear_depth(Dx12CommandList, Dx12CpuDescriptor, float) override {}
    void set_viewport(Dx12CommandList, const Dx12Viewport&) override {}
    void set_scissor(Dx12CommandList, const Dx12Rect&) override {}
    void set_pipeline(Dx12CommandList, Dx12Pipeline) override {}
    void set_graphics_root_signature(Dx12CommandList, Dx12RootSignature) override {}
    void set_descriptor_heaps(Dx12CommandList, Dx12DescriptorHeap, Dx12DescriptorHeap) override {}
    void set_root_descriptor_table(Dx12CommandList, std::uint32_t, Dx12GpuDescriptor) override {}
    void set_root_constants(Dx12CommandList, std::uint32_t, std::span<const std::uint32_t>) override {}
    void set_primitive_topology(Dx12CommandList, std::uint32_t) override {}
    void set_vertex_buffer(Dx12CommandList, std::uint64_t, std::uint32_t, std::uint32_t) override {}
    void set_index_buffer(Dx12CommandList, std::uint64_t, std::uint32_t, std::uint32_t) override {}
    void set_blend_factor(Dx12CommandList, const float[4]) override {}
    void draw_instanced(Dx12CommandList, std::uint32_t, std::uint32_t) override {}
    void draw_indexed_instanced(Dx12CommandList, std::uint32_t, std::uint32_t, std::int32_t) override {}
};

} // namespace

// Never destroyed: the renderer's state, a static made before it, releases its objects through it at exit.
Dx12DeviceApi& host_dx12_device_api() {
    // Built on the first call, once even if several threads arrive together; later calls return
    // the same object. Only the pointer is static, so no destructor runs for the object at exit.
    static HostlessDx12Api* const api = new HostlessDx12Api;
    return *api;
}

} // namespace mox
