/*
 * Plays the device interface in memory. Creation calls store an entry in one table and hand back
 * its number as the handle; later calls use that number to find the entry again. A shared
 * recording step writes each call to the log and looks for a scripted failure that matches its
 * name and detail. A test sets the scripted answers first, runs the renderer code against the
 * interface, then reads the log and the entries still in the table.
 */
#pragma once

// A recording stand-in for the GPU: every call is recorded by its Direct3D 12 / DXGI name with a short detail text,
// objects are counted while alive, and a test can make any call answer with a chosen HRESULT.

#include "dx12/device_api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mox {

// The scripted answers and the log are plain public members with no lock, so a test must not
// change or read them while another thread is making calls.
class FakeDx12Api final : public Dx12DeviceApi {
public:
    // Tags every table entry so that live(Kind) can count one sort of object. Events are included
    // although they end through close_event and not release, so a forgotten CloseHandle shows up
    // as a live object too.
    enum class Kind : std::uint8_t {
        Factory, Adapter, Device, Queue, Allocator, CommandList, Fence, Resource, Heap, DescriptorHeap,
        RootSignature, Pipeline, Blob, SwapChain, Event
    };

    // Both parts are text that failures are matched against: fail compares the name and searches
    // the detail. Rewording a detail can therefore change which calls a test's detail_part hits.
    struct Call {
        std::string name;   // "CreateCommittedResource", "ResourceBarrier", ...
        std::string detail; // the call's arguments in short, e.g. "upload buffer 67108864 state=0xAC3"
    };

    // One record serves every kind, so most fields keep their defaults in any given entry and mean
    // something only for the kind that uses them. The unique_ptr member makes it movable but not
    // copyable; work on it through a pointer or reference.
    struct Object {
        Kind kind = Kind::Resource;
        // Starts at 1 for the reference the creator receives. Create, add_ref, release, release
        // runs 1, 2, 1, 0, and only the last step ends the object.
        int refs = 1;
        std::string detail;
        Dx12ResourceDesc desc;
        Dx12HeapType heap_type = Dx12HeapType::Default;
        std::uint32_t initial_state = 0;
        // Creation takes the clear value as an optional pointer; this flag tells "none given"
        // apart from a clear value that happens to equal the defaults.
        bool has_clear = false;
        Dx12ClearValue clear;
        // Owned by the entry, so a pointer into this memory dangles once the object is gone.
        std::unique_ptr<std::uint8_t[]> memory; // buffers on upload and readback heaps, made at the first Map
        // A count and not a flag, because Direct3D 12 lets Map calls on one resource nest, each
        // needing its own Unmap.
        int mapped = 0;
        std::uint64_t fence_completed = 0;
        // Kept apart from fence_completed so that a GPU running behind can be played: with
        // fences_complete false, a signal of 5 can be pending while the completed value is still
        // 4.
        std::uint64_t fence_signalled = 0;
        std::uint64_t event_value = 0; // SetEventOnCompletion's value, for the fence
        // wait_event receives only the event, so the event's entry has to remember which fence and
        // value it awaits. This is the fence's handle value, 0 while no fence is attached.
        std::uintptr_t event_fence = 0;
        Dx12DescriptorKind descriptor_kind = Dx12DescriptorKind::CbvSrvUav;
        std::uint32_t descriptor_count = 0;
        bool shader_visible = false;
        Dx12SwapChainDesc swap_desc;
        Dx12Window window = nullptr;
        std::uint32_t back_buffer_index = 0;
        std::vector<std::uint8_t> bytes; // blobs
    };

    struct FakeAdapter {
        std::string name = "Fake Direct3D 12 GPU";
        bool software = false;
        // Belongs to one adapter, so the first can refuse a device while the second accepts, which
        // exercises the caller's fallback. An injection by call name is not tied to an adapter in
        // this way.
        HResult device_result = hr_ok; // D3D12CreateDevice on this adapter
    };

    // Scripted answers.
    std::vector<FakeAdapter> adapters{FakeAdapter{}};
    // Holds DXGI_FORMAT numbers; adding 40, DXGI_FORMAT_D32_FLOAT, pushes the caller to another
    // depth format.
    std::vector<std::uint32_t> formats_without_depth_support; // CheckFeatureSupport leaves out DEPTH_STENCIL
    // With 4 here, a query for 4 samples still finds quality levels and one for 8 gets 0, which in
    // Direct3D 12 means the count is unsupported. Color and depth have separate limits so that a
    // test can make them disagree.
    std::uint32_t max_color_samples = 8;                      // quality levels are 0 above these counts
    std::uint32_t max_depth_samples = 8;
    // A missing window and a 0 by 0 entry are different cases: the first is a failed call, the
    // second a valid size such as a minimised window has.
    std::map<Dx12Window, std::pair<std::uint32_t, std::uint32_t>> client_sizes; // GetClientRect fails without one
    bool tearing_allowed = true;     // false: a swap chain with ALLOW_TEARING is refused
    bool fences_complete = true;     // Signal completes at once
    // Setting 258, WAIT_TIMEOUT, plays a hung GPU: the wait returns and the awaited value stays
    // incomplete.
    std::uint32_t wait_result = 0;   // WaitForSingleObject's answer; 0 also completes the awaited value
    // Only the answer to the question why. To play a lost device, also inject a failure into the
    // call that should notice it, such as Present.
    HResult removed_reason = hr_ok;  // GetDeviceRemovedReason
    // Zero means no override, so a size of zero cannot be scripted here.
    std::uint64_t allocation_size = 0;   // non-zero: GetResourceAllocationInfo's size for every texture
    // UINT64_MAX is how Direct3D 12 reports an invalid description. A caller that tried 4 KiB
    // first is expected to ask again with the default 64 KiB alignment.
    bool refuse_small_alignment = false; // GetResourceAllocationInfo answers UINT64_MAX for the 4 KiB alignment
    // Keys are unsigned while a Windows HRESULT is signed, so a code needs converting before
    // lookup: 0x887A0002 is -2005270526 as a signed value. The texts end in a line break as
    // FormatMessage's do, so callers that trim it are exercised.
    std::map<std::uint32_t, std::string> system_messages{
        {0x887A0002u, "The object was not found.\r\n"},
        {0x887A0004u, "The requested functionality is not supported by the device or the driver.\r\n"},
        {0x80004005u, "Unspecified error\r\n"},
    };

    // The nth call named name from now on (whose detail contains detail_part, when given) answers hr; a
    // compiler or serializer call also gives errors.
    void fail(const std::string& name, HResult hr, int nth = 1, const std::string& detail_part = "",
              const std::string& errors = "");
    // Every such call answers hr until clear_failures.
    void fail_always(const std::string& name, HResult hr, const std::string& detail_part = "");
    void clear_failures();

    // The record.
    std::vector<Call> calls;
    std::size_t count(const std::string& name) const;
    // The calls named name, in order.
    std::vector<Call> calls_named(const std::string& name) const;
    // Empties the log alone; objects, scripted answers and pending failures stay. Call it after
    // setup so that count covers just the step under test.
    void clear_calls() { calls.clear(); }
    // Objects not yet released (events not yet closed), of every kind or of one kind.
    std::size_t live_objects() const { return objects_.size(); }
    // Counts entries and not references: a resource with refs at 3 is one live object.
    std::size_t live(Kind kind) const;
    // The object behind a handle value; null when released.
    Object* object(std::uintptr_t value);
    // Map entries do not move when others are added or erased, so the pointer holds until this
    // very object is released.
    const Object* object(std::uintptr_t value) const;
    // A buffer's host memory (made when first mapped); null when not mapped yet.
    std::uint8_t* memory(Dx12Resource resource);

    // Dx12DeviceApi.
    void add_ref(std::uintptr_t object) override;
    void release(std::uintptr_t object) override;
    std::string system_message(HResult hr) override;
    HResult create_factory(Dx12Factory& out) override;
    HResult enum_adapter_by_gpu_preference(Dx12Factory factory, std::uint32_t index, Dx12Adapter& out) override;
    HResult adapter_desc(Dx12Adapter adapter, Dx12AdapterDesc& out) override;
    HResult make_window_association(Dx12Factory factory, Dx12Window window, std::uint32_t flags) override;
    HResult create_swap_chain_for_hwnd(Dx12Factory factory, Dx12Queue queue, Dx12Window window,
                                       const Dx12SwapChainDesc& desc, Dx12SwapChain& out) override;
    HResult query_swap_chain3(Dx12SwapChain swap_chain, Dx12SwapChain& out) override;
    // In DXGI each GetBuffer hands out a reference of its own, and ResizeBuffers fails while any
    // is held, so callers must release their back buffers before resizing.
    HResult swap_chain_get_buffer(Dx12SwapChain swap_chain, std::uint32_t index, Dx12Resource& out) override;
    HResult swap_chain_resize_buffers(Dx12SwapChain swap_chain, std::uint32_t count, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t format, std::uint32_t flags) override;
    std::uint32_t swap_chain_current_back_buffer(Dx12SwapChain swap_chain) override;
    HResult swap_chain_present(Dx12SwapChain swap_chain, std::uint32_t sync_interval, std::uint32_t flags) override;
    bool window_client_size(Dx12Window window, std::uint32_t& width, std::uint32_t& height) override;
    // Takes no output handle: it asks whether a device could be made and leaves the caller nothing
    // to release.
    HResult adapter_supports_device(Dx12Adapter adapter) override;
    HResult create_device(Dx12Adapter adapter, Dx12Device& out) override;
    HResult check_format_support(Dx12Device device, std::uint32_t format, std::uint32_t& support1) override;
    HResult check_multisample_quality_levels(Dx12Device device, std::uint32_t format, std::uint32_t samples,
                                             std::uint32_t& quality_levels) override;
    HResult device_removed_reason(Dx12Device device) override;
    HResult create_command_queue(Dx12Device device, Dx12Queue& out) override;
    HResult create_command_allocator(Dx12Device device, Dx12Allocator& out) override;
    // A Direct3D 12 list starts out open, so it must be closed before its first reset or
    // execution.
    HResult create_command_list(Dx12Device device, Dx12Allocator allocator, Dx12CommandList& out) override;
    // Direct3D 12 allows this only once the GPU has finished the allocator's lists, so the caller
    // should wait on the fence first.
    HResult reset_command_allocator(Dx12Allocator allocator) override;
    HResult reset_command_list(Dx12CommandList list, Dx12Allocator allocator) override;
    HResult close_command_list(Dx12CommandList list) override;
    void execute_command_list(Dx12Queue queue, Dx12CommandList list) override;
    HResult queue_signal(Dx12Queue queue, Dx12Fence fence, std::uint64_t value) override;
    HResult create_fence(Dx12Device device, std::uint64_t initial_value, Dx12Fence& out) override;
    std::uint64_t fence_completed_value(Dx12Fence fence) override;
    HResult fence_set_event_on_completion(Dx12Fence fence, std::uint64_t value, Dx12Event event) override;
    Dx12Event create_event() override;
    void close_event(Dx12Event event) override;
    std::uint32_t wait_event(Dx12Event event, std::uint32_t milliseconds) override;
    HResult create_committed_resource(Dx12Device device, Dx12HeapType heap, const Dx12ResourceDesc& desc,
                                      std::uint32_t initial_state, const Dx12ClearValue* clear,
                                      Dx12Resource& out) override;
    HResult create_heap(Dx12Device device, std::uint64_t bytes, std::uint64_t alignment, Dx12HeapType type,
                        std::uint32_t flags, Dx12Heap& out) override;
    // Unlike create_committed_resource it takes no clear value. The heap must outlive the
    // resources placed in it.
    HResult create_placed_resource(Dx12Device device, Dx12Heap heap, std::uint64_t offset,
                                   const Dx12ResourceDesc& desc, std::uint32_t initial_state,
                                   Dx12Resource& out) override;
    Dx12AllocationInfo resource_allocation_info(Dx12Device device, const Dx12ResourceDesc& desc) override;
    // Direct3D 12 aligns row pitch to 256 bytes: a row of 100 four-byte pixels holds 400 bytes but
    // advances 512. Copy row by row with the returned pitch.
    void copyable_footprints(Dx12Device device, const Dx12ResourceDesc& desc, std::uint32_t first,
                             std::uint32_t count, std::uint64_t base_offset, Dx12CopyableFootprints& out) override;
    HResult map(Dx12Resource resource, void*& out) override;
    void unmap(Dx12Resource resource) override;
    HResult map_for_read(Dx12Resource resource, std::uint64_t read_bytes, void*& out) override;
    void unmap_after_read(Dx12Resource resource) override;
    std::uint64_t resource_gpu_address(Dx12Resource resource) override;
    HResult create_descriptor_heap(Dx12Device device, Dx12DescriptorKind kind, std::uint32_t count,
                                   bool shader_visible, Dx12DescriptorHeap& out) override;
    // Descriptor i lies at the heap start plus i times this value; with an increment of 32,
    // descriptor 3 is 96 bytes in.
    std::uint32_t descriptor_increment(Dx12Device device, Dx12DescriptorKind kind) override;
    Dx12CpuDescriptor descriptor_heap_cpu_start(Dx12DescriptorHeap heap) override;
    Dx12GpuDescriptor descriptor_heap_gpu_start(Dx12DescriptorHeap heap) override;
    void create_shader_resource_view(Dx12Device device, Dx12Resource resource, const Dx12SrvDesc& desc,
                                     Dx12CpuDescriptor at) override;
    void create_render_target_view(Dx12Device device, Dx12Resource resource, Dx12CpuDescriptor at) override;
    void create_depth_stencil_view(Dx12Device device, Dx12Resource resource, std::uint32_t format,
                                   bool multisampled, Dx12CpuDescriptor at) override;
    void create_sampler(Dx12Device device, const Dx12SamplerDesc& desc, Dx12CpuDescriptor at) override;
    // A failure injected with an errors text reaches the caller through errors, next to the
    // failing result.
    HResult compile_shader(std::string_view source, const char* source_name, const char* entry_point,
                           const char* profile, std::uint32_t flags1, std::uint32_t flags2, Dx12Blob& code,
                           std::string& errors) override;
    // The span owns nothing, so finish reading before releasing the blob.
    std::span<const std::uint8_t> blob_bytes(Dx12Blob blob) override;
    HResult serialize_root_signature(const Dx12RootSignatureDesc& desc, Dx12Blob& out, std::string& errors) override;
    HResult create_root_signature(Dx12Device device, Dx12Blob serialized, Dx12RootSignature& out) override;
    HResult create_graphics_pipeline(Dx12Device device, const Dx12PipelineDesc& desc, Dx12Pipeline& out) override;
    // Returns void like the other list commands, so an injected HRESULT has no way to reach the
    // caller; check these through the log.
    void resource_barriers(Dx12CommandList list, std::span<const Dx12Transition> transitions) override;
    void resolve_subresource(Dx12CommandList list, Dx12Resource dest, std::uint32_t dest_subresource,
                             Dx12Resource source, std::uint32_t source_subresource, std::uint32_t format) override;
    void copy_resource(Dx12CommandList list, Dx12Resource dest, Dx12Resource source) override;
    void copy_buffer_region(Dx12CommandList list, Dx12Resource dest, std::uint64_t dest_offset, Dx12Resource source,
                            std::uint64_t source_offset, std::uint64_t bytes) override;
    void copy_buffer_to_texture(Dx12CommandList list, Dx12Resource texture, std::uint32_t subresource,
                                Dx12Resource buffer, const Dx12Footprint& footprint) override;
    void copy_texture_to_buffer(Dx12CommandList list, Dx12Resource buffer, const Dx12Footprint& footprint,
                                Dx12Resource texture, std::uint32_t subresource) override;
    void set_render_target(Dx12CommandList list, Dx12CpuDescriptor rtv, const Dx12CpuDescriptor* depth) override;
    void clear_render_target(Dx12CommandList list, Dx12CpuDescriptor rtv, const float color[4]) override;
    void clear_depth(Dx12CommandList list, Dx12CpuDescriptor dsv, float depth) override;
    void set_viewport(Dx12CommandList list, const Dx12Viewport& viewport) override;
    void set_scissor(Dx12CommandList list, const Dx12Rect& rect) override;
    void set_pipeline(Dx12CommandList list, Dx12Pipeline pipeline) override;
    void set_graphics_root_signature(Dx12CommandList list, Dx12RootSignature root_signature) override;
    void set_descriptor_heaps(Dx12CommandList list, Dx12DescriptorHeap srv, Dx12DescriptorHeap sampler) override;
    void set_root_descriptor_table(Dx12CommandList list, std::uint32_t parameter, Dx12GpuDescriptor table) override;
    void set_root_constants(Dx12CommandList list, std::uint32_t parameter,
                            std::span<const std::uint32_t> values) override;
    void set_primitive_topology(Dx12CommandList list, std::uint32_t topology) override;
    void set_blend_factor(Dx12CommandList list, const float factor[4]) override;
    void set_vertex_buffer(Dx12CommandList list, std::uint64_t gpu_address, std::uint32_t bytes,
                           std::uint32_t stride) override;
    void set_index_buffer(Dx12CommandList list, std::uint64_t gpu_address, std::uint32_t bytes,
                          std::uint32_t format) override;
    void draw_instanced(Dx12CommandList list, std::uint32_t vertices, std::uint32_t first_vertex) override;
    // base_vertex is added to each index and may be negative: index 5 with base 100 reads vertex
    // 105.
    void draw_indexed_instanced(Dx12CommandList list, std::uint32_t indices, std::uint32_t first_index,
                                std::int32_t base_vertex) override;

private:
    // One pending scripted failure, as set up by fail or fail_always.
    struct Injection {
        std::string name;
        std::string detail_part;
        // Matching calls to let through before answering; nth = 3 means two pass and the third
        // fails.
        int skip = 0;
        bool always = false;
        HResult hr = hr_ok;
        std::string errors;
    };

    // Records the call and answers an injected result (hr_ok when none); errors gets the injection's text.
    HResult record(const std::string& name, const std::string& detail, std::string* errors = nullptr);
    // Returns the new entry's key, which becomes the value inside the typed handle.
    std::uintptr_t make(Kind kind, std::string detail);

    std::map<std::uintptr_t, Object> objects_;
    // Begins at 1 so that 0 stays free to mean a null handle.
    std::uintptr_t next_id_ = 1;
    // A list, so failures for several calls can be pending together.
    std::vector<Injection> injections_;
};

} // namespace mox
