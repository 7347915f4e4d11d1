#pragma once

// The renderer's one way to the GPU: a small interface over the Direct3D 12, DXGI and D3DCompile calls it makes.
// The Windows implementation calls the system; the Linux one answers that there is no display adapter; the tests'
// recording fake injects results. Numbers (resource states, formats, heap types, flags) are the Direct3D 12 and DXGI
// values, so the Windows implementation passes them through unchanged.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mox {

using HResult = std::int32_t;

inline constexpr HResult hr_ok = 0;
inline constexpr HResult hr_not_implemented = static_cast<HResult>(0x80004001u); // E_NOTIMPL
inline constexpr HResult hr_fail = static_cast<HResult>(0x80004005u);            // E_FAIL
inline constexpr HResult hr_out_of_memory = static_cast<HResult>(0x8007000Eu);   // E_OUTOFMEMORY
inline constexpr HResult hr_invalid_arg = static_cast<HResult>(0x80070057u);     // E_INVALIDARG
inline constexpr HResult dxgi_error_not_found = static_cast<HResult>(0x887A0002u);
inline constexpr HResult dxgi_error_unsupported = static_cast<HResult>(0x887A0004u);
inline constexpr HResult dxgi_error_device_removed = static_cast<HResult>(0x887A0005u);

inline bool hr_failed(HResult hr) { return hr < 0; }

// A GPU object the interface handed out (a COM pointer on Windows, a number in the fake); 0 is none. The kind tag
// keeps a device from being passed where a resource belongs.
template <class Kind> struct Dx12Handle {
    std::uintptr_t value = 0;
    explicit operator bool() const { return value != 0; }
    bool operator==(const Dx12Handle&) const = default;
};

using Dx12Factory = Dx12Handle<struct Dx12FactoryKind>;             // IDXGIFactory6
using Dx12Adapter = Dx12Handle<struct Dx12AdapterKind>;             // IDXGIAdapter1
using Dx12Device = Dx12Handle<struct Dx12DeviceKind>;               // ID3D12Device
using Dx12Queue = Dx12Handle<struct Dx12QueueKind>;                 // ID3D12CommandQueue (direct)
using Dx12Allocator = Dx12Handle<struct Dx12AllocatorKind>;         // ID3D12CommandAllocator (direct)
using Dx12CommandList = Dx12Handle<struct Dx12CommandListKind>;     // ID3D12GraphicsCommandList (direct)
using Dx12Fence = Dx12Handle<struct Dx12FenceKind>;                 // ID3D12Fence
using Dx12Resource = Dx12Handle<struct Dx12ResourceKind>;           // ID3D12Resource
using Dx12Heap = Dx12Handle<struct Dx12HeapKind>;                   // ID3D12Heap
using Dx12DescriptorHeap = Dx12Handle<struct Dx12DescriptorHeapKind>; // ID3D12DescriptorHeap
using Dx12RootSignature = Dx12Handle<struct Dx12RootSignatureKind>; // ID3D12RootSignature
using Dx12Pipeline = Dx12Handle<struct Dx12PipelineKind>;           // ID3D12PipelineState
using Dx12Blob = Dx12Handle<struct Dx12BlobKind>;                   // ID3DBlob
using Dx12SwapChain = Dx12Handle<struct Dx12SwapChainKind>;         // IDXGISwapChain1, or IDXGISwapChain3 once queried
using Dx12Event = Dx12Handle<struct Dx12EventKind>;                 // a Win32 event (closed, not released)

// A native window handle (HWND on Windows).
using Dx12Window = void*;

// D3D12_RESOURCE_STATES values.
namespace dx12_state {
inline constexpr std::uint32_t common = 0;
inline constexpr std::uint32_t present = 0;
inline constexpr std::uint32_t vertex_and_constant_buffer = 0x1;
inline constexpr std::uint32_t index_buffer = 0x2;
inline constexpr std::uint32_t render_target = 0x4;
inline constexpr std::uint32_t depth_write = 0x10;
inline constexpr std::uint32_t pixel_shader_resource = 0x80;
inline constexpr std::uint32_t copy_dest = 0x400;
inline constexpr std::uint32_t copy_source = 0x800;
inline constexpr std::uint32_t resolve_dest = 0x1000;
inline constexpr std::uint32_t resolve_source = 0x2000;
inline constexpr std::uint32_t generic_read = 0xAC3;
} // namespace dx12_state

// DXGI_FORMAT values.
namespace dxgi_format {
inline constexpr std::uint32_t unknown = 0;
inline constexpr std::uint32_t r32g32b32a32_float = 2;
inline constexpr std::uint32_t r32g32_float = 16;
inline constexpr std::uint32_t r8g8b8a8_unorm = 28;
inline constexpr std::uint32_t d32_float = 40;
inline constexpr std::uint32_t r32_float = 41;
inline constexpr std::uint32_t r32_uint = 42;
inline constexpr std::uint32_t d24_unorm_s8_uint = 45;
inline constexpr std::uint32_t r8g8_uint = 50;
inline constexpr std::uint32_t d16_unorm = 55;
inline constexpr std::uint32_t r16_uint = 57;
inline constexpr std::uint32_t r16_sint = 59;
} // namespace dxgi_format

// D3D12_HEAP_TYPE values.
enum class Dx12HeapType : std::uint32_t { Default = 1, Upload = 2, Readback = 3 };

// D3D12_DESCRIPTOR_HEAP_TYPE values.
enum class Dx12DescriptorKind : std::uint32_t { CbvSrvUav = 0, Sampler = 1, Rtv = 2, Dsv = 3 };

inline constexpr std::uint32_t dx12_resource_flag_render_target = 0x1; // ALLOW_RENDER_TARGET
inline constexpr std::uint32_t dx12_resource_flag_depth_stencil = 0x2; // ALLOW_DEPTH_STENCIL
inline constexpr std::uint32_t dx12_format_support1_depth_stencil = 0x40;
inline constexpr std::uint32_t dx12_heap_flag_non_rt_ds_textures = 0x84; // ALLOW_ONLY_NON_RT_DS_TEXTURES
inline constexpr std::uint32_t dxgi_swap_chain_flag_allow_tearing = 0x800;
inline constexpr std::uint32_t dxgi_present_allow_tearing = 0x200;
inline constexpr std::uint32_t dxgi_mwa_no_alt_enter = 0x2;
inline constexpr std::uint32_t all_subresources = 0xFFFFFFFF;

// D3D12_RESOURCE_DESC.
struct Dx12ResourceDesc {
    std::uint32_t dimension = 1; // 1 buffer, 3 two-dimensional texture
    std::uint64_t alignment = 0;
    std::uint64_t width = 0;
    std::uint32_t height = 1;
    std::uint16_t depth_or_array_size = 1;
    std::uint16_t mip_levels = 1;
    std::uint32_t format = dxgi_format::unknown;
    std::uint32_t sample_count = 1;
    std::uint32_t sample_quality = 0;
    std::uint32_t layout = 1; // 1 row-major (buffers), 0 unknown (textures)
    std::uint32_t flags = 0;

    bool operator==(const Dx12ResourceDesc&) const = default;
};

// A row-major buffer of the given size.
Dx12ResourceDesc dx12_buffer_desc(std::uint64_t bytes);
// A two-dimensional texture, one array slice.
Dx12ResourceDesc dx12_texture2d_desc(std::uint32_t width, std::uint32_t height, std::uint16_t mip_levels,
                                     std::uint32_t format, std::uint32_t samples = 1, std::uint32_t quality = 0,
                                     std::uint32_t flags = 0);

// D3D12_CLEAR_VALUE: a colour for colour formats, depth and stencil for depth formats.
struct Dx12ClearValue {
    std::uint32_t format = dxgi_format::unknown;
    float color[4] = {0, 0, 0, 0};
    float depth = 0;
    std::uint8_t stencil = 0;
};

// D3D12_RESOURCE_ALLOCATION_INFO.
struct Dx12AllocationInfo {
    std::uint64_t size = 0;
    std::uint64_t alignment = 0;
};

// D3D12_PLACED_SUBRESOURCE_FOOTPRINT.
struct Dx12Footprint {
    std::uint64_t offset = 0;
    std::uint32_t format = dxgi_format::unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;
    std::uint32_t row_pitch = 0;
};

// What GetCopyableFootprints gives for a run of subresources.
struct Dx12CopyableFootprints {
    std::vector<Dx12Footprint> layouts;
    std::vector<std::uint32_t> row_counts;
    std::vector<std::uint64_t> row_sizes;
    std::uint64_t total_bytes = 0;
};

// A transition barrier of one resource (all subresources unless said otherwise), no flags.
struct Dx12Transition {
    Dx12Resource resource;
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    std::uint32_t subresource = all_subresources;
};

// A shader-resource view of a two-dimensional texture with the default component mapping; a null resource makes
// the null view.
struct Dx12SrvDesc {
    std::uint32_t format = dxgi_format::r8g8b8a8_unorm;
    std::uint32_t most_detailed_mip = 0;
    std::uint32_t mip_levels = 1;
};

// D3D12_SAMPLER_DESC.
struct Dx12SamplerDesc {
    std::uint32_t filter = 0;        // D3D12_FILTER: 0 point, 0x15 linear, 0x55 anisotropic
    std::uint32_t address_u = 3;     // D3D12_TEXTURE_ADDRESS_MODE: 1 wrap, 3 clamp
    std::uint32_t address_v = 3;
    std::uint32_t address_w = 3;
    float mip_lod_bias = 0;
    std::uint32_t max_anisotropy = 1;
    std::uint32_t comparison = 8; // D3D12_COMPARISON_FUNC_ALWAYS
    float border_color[4] = {0, 0, 0, 0};
    float min_lod = 0;
    float max_lod = 3.402823466e38f;
};

// One parameter of a version 1.0 root signature: a table of one SRV or one sampler range, or 32-bit constants.
struct Dx12RootParameter {
    enum class Kind : std::uint8_t { SrvTable, SamplerTable, Constants };
    Kind kind = Kind::SrvTable;
    std::uint32_t shader_register = 0;
    std::uint32_t register_space = 0;
    std::uint32_t constant_count = 0; // Constants only
    std::uint32_t visibility = 0;     // D3D12_SHADER_VISIBILITY: 0 all, 1 vertex, 5 pixel
};

struct Dx12RootSignatureDesc {
    std::vector<Dx12RootParameter> parameters;
    std::uint32_t flags = 0; // D3D12_ROOT_SIGNATURE_FLAGS; 0x1 allows the input-assembler layout
};

// D3D12_INPUT_ELEMENT_DESC in input slot 0, per-vertex data.
struct Dx12InputElement {
    const char* semantic = "";
    std::uint32_t semantic_index = 0;
    std::uint32_t format = dxgi_format::unknown;
    std::uint32_t offset = 0;
};

// Render target 0's blend state (the others are left off).
struct Dx12BlendDesc {
    bool enable = false;
    std::uint32_t src = 2, dst = 1, op = 1;             // D3D12_BLEND / D3D12_BLEND_OP: one, zero, add
    std::uint32_t src_alpha = 2, dst_alpha = 1, op_alpha = 1;
    std::uint8_t write_mask = 0xF;
};

// A graphics pipeline on one root signature; stencil is always off.
struct Dx12PipelineDesc {
    Dx12RootSignature root_signature;
    Dx12Blob vertex_shader;
    Dx12Blob pixel_shader;
    std::vector<Dx12InputElement> input_layout;
    Dx12BlendDesc blend;
    std::uint32_t sample_mask = 0xFFFFFFFF;
    std::uint32_t fill_mode = 3; // D3D12_FILL_MODE_SOLID
    std::uint32_t cull_mode = 1; // D3D12_CULL_MODE: 1 none, 2 front, 3 back
    bool front_counter_clockwise = false;
    bool depth_clip = true;
    bool depth_enable = false;
    std::uint32_t depth_write_mask = 0; // 0 zero, 1 all
    std::uint32_t depth_func = 8;       // D3D12_COMPARISON_FUNC
    std::uint32_t topology_type = 3;    // D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE
    std::uint32_t rtv_format = dxgi_format::r8g8b8a8_unorm;
    std::uint32_t dsv_format = dxgi_format::unknown;
    std::uint32_t sample_count = 1;
    std::uint32_t sample_quality = 0;
};

struct Dx12CpuDescriptor {
    std::uintptr_t ptr = 0;
    bool operator==(const Dx12CpuDescriptor&) const = default;
};
struct Dx12GpuDescriptor {
    std::uint64_t ptr = 0;
    bool operator==(const Dx12GpuDescriptor&) const = default;
};

struct Dx12Viewport {
    float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};
struct Dx12Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The swap chain of a window: R8G8B8A8_UNORM, no stereo, 1 sample, render-target output, scaling STRETCH,
// FLIP_DISCARD, alpha IGNORE, no full-screen description, no output restriction.
struct Dx12SwapChainDesc {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t buffer_count = 2;
    std::uint32_t flags = 0;
};

struct Dx12AdapterDesc {
    std::string description_utf8; // at most 512 bytes; empty when the UTF-16 name does not convert
    bool software = false;         // DXGI_ADAPTER_FLAG_SOFTWARE
};

class Dx12DeviceApi {
public:
    virtual ~Dx12DeviceApi() = default;

    // Lifetime of every object but events.
    virtual void add_ref(std::uintptr_t object) = 0;
    virtual void release(std::uintptr_t object) = 0;

    // The system's text for a code (FormatMessage from the system, default language), as it comes; empty when the
    // system has none.
    virtual std::string system_message(HResult hr) = 0;

    // DXGI.
    virtual HResult create_factory(Dx12Factory& out) = 0; // CreateDXGIFactory2(0) for IDXGIFactory6
    virtual HResult enum_adapter_by_gpu_preference(Dx12Factory factory, std::uint32_t index, Dx12Adapter& out) = 0;
    virtual HResult adapter_desc(Dx12Adapter adapter, Dx12AdapterDesc& out) = 0;
    virtual HResult make_window_association(Dx12Factory factory, Dx12Window window, std::uint32_t flags) = 0;
    virtual HResult create_swap_chain_for_hwnd(Dx12Factory factory, Dx12Queue queue, Dx12Window window,
                                               const Dx12SwapChainDesc& desc, Dx12SwapChain& out) = 0;
    virtual HResult query_swap_chain3(Dx12SwapChain swap_chain, Dx12SwapChain& out) = 0;
    virtual HResult swap_chain_get_buffer(Dx12SwapChain swap_chain, std::uint32_t index, Dx12Resource& out) = 0;
    virtual HResult swap_chain_resize_buffers(Dx12SwapChain swap_chain, std::uint32_t count, std::uint32_t width,
                                              std::uint32_t height, std::uint32_t format, std::uint32_t flags) = 0;
    virtual std::uint32_t swap_chain_current_back_buffer(Dx12SwapChain swap_chain) = 0;
    virtual HResult swap_chain_present(Dx12SwapChain swap_chain, std::uint32_t sync_interval,
                                       std::uint32_t flags) = 0;
    // GetClientRect of the window: false when it fails.
    virtual bool window_client_size(Dx12Window window, std::uint32_t& width, std::uint32_t& height) = 0;

    // Device and its queries.
    virtual HResult adapter_supports_device(Dx12Adapter adapter) = 0; // D3D12CreateDevice at 11_0, null output
    virtual HResult create_device(Dx12Adapter adapter, Dx12Device& out) = 0; // D3D12CreateDevice at 11_0
    virtual HResult check_format_support(Dx12Device device, std::uint32_t format, std::uint32_t& support1) = 0;
    virtual HResult check_multisample_quality_levels(Dx12Device device, std::uint32_t format, std::uint32_t samples,
                                                     std::uint32_t& quality_levels) = 0;
    virtual HResult device_removed_reason(Dx12Device device) = 0;

    // Queue, command allocators and lists (all direct).
    virtual HResult create_command_queue(Dx12Device device, Dx12Queue& out) = 0;
    virtual HResult create_command_allocator(Dx12Device device, Dx12Allocator& out) = 0;
    virtual HResult create_command_list(Dx12Device device, Dx12Allocator allocator, Dx12CommandList& out) = 0;
    virtual HResult reset_command_allocator(Dx12Allocator allocator) = 0;
    virtual HResult reset_command_list(Dx12CommandList list, Dx12Allocator allocator) = 0;
    virtual HResult close_command_list(Dx12CommandList list) = 0;
    virtual void execute_command_list(Dx12Queue queue, Dx12CommandList list) = 0;
    virtual HResult queue_signal(Dx12Queue queue, Dx12Fence fence, std::uint64_t value) = 0;

    // Fence and its event.
    virtual HResult create_fence(Dx12Device device, std::uint64_t initial_value, Dx12Fence& out) = 0;
    virtual std::uint64_t fence_completed_value(Dx12Fence fence) = 0;
    virtual HResult fence_set_event_on_completion(Dx12Fence fence, std::uint64_t value, Dx12Event event) = 0;
    virtual Dx12Event create_event() = 0; // auto-reset, not signalled, unnamed; none on failure
    virtual void close_event(Dx12Event event) = 0;
    // WaitForSingleObject: 0 when signalled, 258 on time-out, else the system's result.
    virtual std::uint32_t wait_event(Dx12Event event, std::uint32_t milliseconds) = 0;

    // Resources, heaps and mappings.
    virtual HResult create_committed_resource(Dx12Device device, Dx12HeapType heap, const Dx12ResourceDesc& desc,
                                              std::uint32_t initial_state, const Dx12ClearValue* clear,
                                              Dx12Resource& out) = 0;
    virtual HResult create_heap(Dx12Device device, std::uint64_t bytes, std::uint64_t alignment, Dx12HeapType type,
                                std::uint32_t flags, Dx12Heap& out) = 0;
    virtual HResult create_placed_resource(Dx12Device device, Dx12Heap heap, std::uint64_t offset,
                                           const Dx12ResourceDesc& desc, std::uint32_t initial_state,
                                           Dx12Resource& out) = 0;
    virtual Dx12AllocationInfo resource_allocation_info(Dx12Device device, const Dx12ResourceDesc& desc) = 0;
    virtual void copyable_footprints(Dx12Device device, const Dx12ResourceDesc& desc, std::uint32_t first,
                                     std::uint32_t count, std::uint64_t base_offset, Dx12CopyableFootprints& out) = 0;
    // Subresource 0 with an empty read range.
    virtual HResult map(Dx12Resource resource, void*& out) = 0;
    virtual void unmap(Dx12Resource resource) = 0;
    // Subresource 0 of a readback buffer with the read range 0 to read_bytes, and its unmap with an empty written
    // range.
    virtual HResult map_for_read(Dx12Resource resource, std::uint64_t read_bytes, void*& out) = 0;
    virtual void unmap_after_read(Dx12Resource resource) = 0;
    virtual std::uint64_t resource_gpu_address(Dx12Resource resource) = 0;

    // Descriptor heaps and views.
    virtual HResult create_descriptor_heap(Dx12Device device, Dx12DescriptorKind kind, std::uint32_t count,
                                           bool shader_visible, Dx12DescriptorHeap& out) = 0;
    virtual std::uint32_t descriptor_increment(Dx12Device device, Dx12DescriptorKind kind) = 0;
    virtual Dx12CpuDescriptor descriptor_heap_cpu_start(Dx12DescriptorHeap heap) = 0;
    virtual Dx12GpuDescriptor descriptor_heap_gpu_start(Dx12DescriptorHeap heap) = 0;
    virtual void create_shader_resource_view(Dx12Device device, Dx12Resource resource, const Dx12SrvDesc& desc,
                                             Dx12CpuDescriptor at) = 0;
    virtual void create_render_target_view(Dx12Device device, Dx12Resource resource, Dx12CpuDescriptor at) = 0;
    virtual void create_depth_stencil_view(Dx12Device device, Dx12Resource resource, std::uint32_t format,
                                           bool multisampled, Dx12CpuDescriptor at) = 0;
    virtual void create_sampler(Dx12Device device, const Dx12SamplerDesc& desc, Dx12CpuDescriptor at) = 0;

    // Shaders, root signature and pipelines. errors receives the compiler's or serializer's text when it gave one.
    virtual HResult compile_shader(std::string_view source, const char* source_name, const char* entry_point,
                                   const char* profile, std::uint32_t flags1, std::uint32_t flags2, Dx12Blob& code,
                                   std::string& errors) = 0;
    virtual std::span<const std::uint8_t> blob_bytes(Dx12Blob blob) = 0;
    virtual HResult serialize_root_signature(const Dx12RootSignatureDesc& desc, Dx12Blob& out,
                                             std::string& errors) = 0;
    virtual HResult create_root_signature(Dx12Device device, Dx12Blob serialized, Dx12RootSignature& out) = 0;
    virtual HResult create_graphics_pipeline(Dx12Device device, const Dx12PipelineDesc& desc, Dx12Pipeline& out) = 0;

    // Command list recording.
    virtual void resource_barriers(Dx12CommandList list, std::span<const Dx12Transition> transitions) = 0;
    virtual void resolve_subresource(Dx12CommandList list, Dx12Resource dest, std::uint32_t dest_subresource,
                                     Dx12Resource source, std::uint32_t source_subresource,
                                     std::uint32_t format) = 0;
    virtual void copy_resource(Dx12CommandList list, Dx12Resource dest, Dx12Resource source) = 0;
    virtual void copy_buffer_region(Dx12CommandList list, Dx12Resource dest, std::uint64_t dest_offset,
                                    Dx12Resource source, std::uint64_t source_offset, std::uint64_t bytes) = 0;
    // A placed footprint of a buffer into a texture subresource.
    virtual void copy_buffer_to_texture(Dx12CommandList list, Dx12Resource texture, std::uint32_t subresource,
                                        Dx12Resource buffer, const Dx12Footprint& footprint) = 0;
    // A texture subresource into a placed footprint of a buffer.
    virtual void copy_texture_to_buffer(Dx12CommandList list, Dx12Resource buffer, const Dx12Footprint& footprint,
                                        Dx12Resource texture, std::uint32_t subresource) = 0;
    // One render target, and a depth view when depth is non-null.
    virtual void set_render_target(Dx12CommandList list, Dx12CpuDescriptor rtv, const Dx12CpuDescriptor* depth) = 0;
    virtual void clear_render_target(Dx12CommandList list, Dx12CpuDescriptor rtv, const float color[4]) = 0;
    // Depth only.
    virtual void clear_depth(Dx12CommandList list, Dx12CpuDescriptor dsv, float depth) = 0;
    virtual void set_viewport(Dx12CommandList list, const Dx12Viewport& viewport) = 0;
    virtual void set_scissor(Dx12CommandList list, const Dx12Rect& rect) = 0;
    virtual void set_pipeline(Dx12CommandList list, Dx12Pipeline pipeline) = 0;
    virtual void set_graphics_root_signature(Dx12CommandList list, Dx12RootSignature root_signature) = 0;
    virtual void set_descriptor_heaps(Dx12CommandList list, Dx12DescriptorHeap srv, Dx12DescriptorHeap sampler) = 0;
    virtual void set_root_descriptor_table(Dx12CommandList list, std::uint32_t parameter,
                                           Dx12GpuDescriptor table) = 0;
    virtual void set_root_constants(Dx12CommandList list, std::uint32_t parameter,
                                    std::span<const std::uint32_t> values) = 0;
    virtual void set_primitive_topology(Dx12CommandList list, std::uint32_t topology) = 0; // 4 list, 5 strip
    virtual void set_blend_factor(Dx12CommandList list, const float factor[4]) = 0;
    virtual void set_vertex_buffer(Dx12CommandList list, std::uint64_t gpu_address, std::uint32_t bytes,
                                   std::uint32_t stride) = 0;
    virtual void set_index_buffer(Dx12CommandList list, std::uint64_t gpu_address, std::uint32_t bytes,
                                  std::uint32_t format) = 0;
    virtual void draw_instanced(Dx12CommandList list, std::uint32_t vertices, std::uint32_t first_vertex) = 0;
    virtual void draw_indexed_instanced(Dx12CommandList list, std::uint32_t indices, std::uint32_t first_index,
                                        std::int32_t base_vertex) = 0;
};

// The interface the renderer uses: the host's implementation unless a test installed another.
Dx12DeviceApi& dx12_device_api();
// Null puts the host's implementation back.
void set_dx12_device_api(Dx12DeviceApi* api);
// The host's implementation: the system's calls on Windows, the no-adapter answers on Linux.
Dx12DeviceApi& host_dx12_device_api();

// One owned reference to an object of the interface; released through the interface that made it.
template <class Kind> class Dx12Ref {
public:
    Dx12Ref() = default;
    Dx12Ref(const Dx12Ref&) = delete;
    Dx12Ref& operator=(const Dx12Ref&) = delete;
    Dx12Ref(Dx12Ref&& other) noexcept : api_(other.api_), handle_(other.handle_) { other.handle_ = {}; }
    Dx12Ref& operator=(Dx12Ref&& other) noexcept {
        if (this != &other) {
            reset();
            api_ = other.api_;
            handle_ = other.handle_;
            other.handle_ = {};
        }
        return *this;
    }
    ~Dx12Ref() { reset(); }

    // Takes over a reference the interface handed out.
    static Dx12Ref adopt(Dx12DeviceApi& api, Dx12Handle<Kind> handle) {
        Dx12Ref r;
        r.api_ = &api;
        r.handle_ = handle;
        return r;
    }
    // A further reference to the same object.
    Dx12Ref share() const {
        if (handle_) {
            api_->add_ref(handle_.value);
        }
        Dx12Ref r;
        r.api_ = api_;
        r.handle_ = handle_;
        return r;
    }
    void reset() {
        if (handle_) {
            const std::uintptr_t v = handle_.value;
            handle_ = {};
            api_->release(v);
        }
    }
    Dx12Handle<Kind> get() const { return handle_; }
    explicit operator bool() const { return static_cast<bool>(handle_); }

private:
    Dx12DeviceApi* api_ = nullptr;
    Dx12Handle<Kind> handle_;
};

using Dx12FactoryRef = Dx12Ref<Dx12FactoryKind>;
using Dx12AdapterRef = Dx12Ref<Dx12AdapterKind>;
using Dx12DeviceRef = Dx12Ref<Dx12DeviceKind>;
using Dx12QueueRef = Dx12Ref<Dx12QueueKind>;
using Dx12AllocatorRef = Dx12Ref<Dx12AllocatorKind>;
using Dx12CommandListRef = Dx12Ref<Dx12CommandListKind>;
using Dx12FenceRef = Dx12Ref<Dx12FenceKind>;
using Dx12ResourceRef = Dx12Ref<Dx12ResourceKind>;
using Dx12HeapRef = Dx12Ref<Dx12HeapKind>;
using Dx12DescriptorHeapRef = Dx12Ref<Dx12DescriptorHeapKind>;
using Dx12RootSignatureRef = Dx12Ref<Dx12RootSignatureKind>;
using Dx12PipelineRef = Dx12Ref<Dx12PipelineKind>;
using Dx12BlobRef = Dx12Ref<Dx12BlobKind>;
using Dx12SwapChainRef = Dx12Ref<Dx12SwapChainKind>;

} // namespace mox
