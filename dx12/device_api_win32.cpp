// The device interface over Direct3D 12, DXGI and D3DCompile. Handles are the COM pointers themselves.
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <windows.h>

// The interface identifiers of Direct3D 12 are defined here: mingw-w64's import libraries hold only DXGI's.
#include <initguid.h>

#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_6.h>

#include "dx12/device_api.h"

#include <vector>

namespace mox {

namespace {

// These casts only reinterpret the stored pointer: no QueryInterface runs and the reference count
// stays as it was. T must therefore be the interface the pointer was obtained as, or a base of it.
// A wrong T still compiles and then calls through the wrong vtable.
template <class T> T* com(std::uintptr_t value) { return reinterpret_cast<T*>(value); }
template <class T, class K> T* com(Dx12Handle<K> handle) { return reinterpret_cast<T*>(handle.value); }
// K takes no part in the conversion; it marks at the call which kind of handle is being filled. A
// null pointer becomes 0, the value that stands for no object in these handles.
template <class K> std::uintptr_t value_of(void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Shared by resource creation, the allocation query and the footprint query, so all of them
// describe a resource to Direct3D in the same way. The enum fields are plain numeric casts, so the
// caller's values must already be the D3D12 and DXGI numbers.
D3D12_RESOURCE_DESC resource_desc(const Dx12ResourceDesc& d) {
    D3D12_RESOURCE_DESC r{};
    r.Dimension = static_cast<D3D12_RESOURCE_DIMENSION>(d.dimension);
    r.Alignment = d.alignment;
    r.Width = d.width;
    r.Height = d.height;
    r.DepthOrArraySize = d.depth_or_array_size;
    r.MipLevels = d.mip_levels;
    r.Format = static_cast<DXGI_FORMAT>(d.format);
    r.SampleDesc.Count = d.sample_count;
    r.SampleDesc.Quality = d.sample_quality;
    r.Layout = static_cast<D3D12_TEXTURE_LAYOUT>(d.layout);
    r.Flags = static_cast<D3D12_RESOURCE_FLAGS>(d.flags);
    return r;
}

// Direct3D demands UNKNOWN for page property and memory pool with the default, upload and readback
// heap types; explicit values belong to custom heaps. A node mask of 0 means the single GPU node.
D3D12_HEAP_PROPERTIES heap_properties(Dx12HeapType type) {
    D3D12_HEAP_PROPERTIES p{};
    p.Type = static_cast<D3D12_HEAP_TYPE>(type);
    p.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN;
    p.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN;
    p.CreationNodeMask = 0;
    p.VisibleNodeMask = 0;
    return p;
}

// Reverses the conversion at the end of copyable_footprints, so a footprint obtained there can be
// passed to the copy methods unchanged. Offset counts bytes from the start of the buffer.
D3D12_PLACED_SUBRESOURCE_FOOTPRINT placed_footprint(const Dx12Footprint& f) {
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT p{};
    p.Offset = f.offset;
    p.Footprint.Format = static_cast<DXGI_FORMAT>(f.format);
    p.Footprint.Width = f.width;
    p.Footprint.Height = f.height;
    p.Footprint.Depth = f.depth;
    p.Footprint.RowPitch = f.row_pitch;
    return p;
}

// Copies a message blob into a string and leaves the blob's reference to the caller. A null or
// empty blob gives an empty string.
std::string blob_text(ID3DBlob* blob) {
    if (blob == nullptr || blob->GetBufferSize() == 0) {
        return {};
    }
    const char* p = static_cast<const char*>(blob->GetBufferPointer());
    std::size_t n = blob->GetBufferSize();
    // The compiler's messages usually end in a NUL that the blob size counts. Six bytes holding
    // "error" and a NUL shrink n from 6 to 5, so the string carries no stray terminator.
    while (n > 0 && p[n - 1] == '\0') {
        --n;
    }
    return std::string(p, n);
}

// The length of -1 makes the conversion run up to the terminator, so text must be NUL-terminated.
std::string utf8_of(const wchar_t* text) {
    char buffer[512];
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    // n counts the terminator: "GPU" gives n = 4 and a string of 3 bytes. A failed conversion,
    // including one that overflows the buffer, returns 0 and so yields an empty string. An adapter
    // name of at most 127 UTF-16 units needs no more than 381 bytes plus the terminator, which
    // fits in 512.
    return n > 1 ? std::string(buffer, static_cast<std::size_t>(n - 1)) : std::string();
}

// Declares no fields of its own: each call works on the handles passed in, and an HRESULT goes
// back unchanged. Methods that create or fetch a COM object hand the caller one reference, to be
// given back through release, and set the output handle to 0 on failure. Apart from a few methods
// that test for it, a handle is dereferenced without a null check, so it must be nonzero.
class Win32Dx12Api final : public Dx12DeviceApi {
public:
    // Works for any handle that holds a COM pointer, since AddRef and Release sit in IUnknown at
    // the base of each interface. Events are kernel handles, not COM objects, and go to
    // close_event instead.
    void add_ref(std::uintptr_t object) override {
        if (object != 0) {
            com<IUnknown>(object)->AddRef();
        }
    }
    void release(std::uintptr_t object) override {
        if (object != 0) {
            com<IUnknown>(object)->Release();
        }
    }

    std::string system_message(HResult hr) override {
        // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function allocates the text itself and writes
        // its address here, which is why a pointer to this pointer is cast to the buffer argument
        // below. The memory must go back through LocalFree. IGNORE_INSERTS is needed because no
        // insert arguments are supplied.
        wchar_t* text = nullptr;
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                           FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                       nullptr, static_cast<DWORD>(hr), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                       reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (n == 0 || text == nullptr) {
            return {};
        }
        // The first call measures and the second fills. Passing n, which excludes the terminator,
        // keeps the terminator out of the byte count too, so the string has exactly the length of
        // the text. A line break at the end of the system text is kept.
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        std::string out(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
        if (bytes > 0) {
            WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), out.data(), bytes, nullptr, nullptr);
        }
        LocalFree(text);
        return out;
    }

    HResult create_factory(Dx12Factory& out) override {
        void* p = nullptr;
        // Version 6 of the factory is requested because EnumAdapterByGpuPreference first appears
        // there. On a system without it this call fails and the handle is 0.
        const HRESULT hr = CreateDXGIFactory2(0, IID_IDXGIFactory6, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12FactoryKind>(p) : 0;
        return hr;
    }
    // The caller counts index up from 0 until the call fails with DXGI_ERROR_NOT_FOUND. The
    // high-performance preference puts discrete GPUs ahead of integrated ones, and each adapter
    // returned carries its own reference to release.
    HResult enum_adapter_by_gpu_preference(Dx12Factory factory, std::uint32_t index, Dx12Adapter& out) override {
        void* p = nullptr;
        const HRESULT hr = com<IDXGIFactory6>(factory)->EnumAdapterByGpuPreference(
            index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_IDXGIAdapter1, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12AdapterKind>(p) : 0;
        return hr;
    }
    HResult adapter_desc(Dx12Adapter adapter, Dx12AdapterDesc& out) override {
        DXGI_ADAPTER_DESC1 desc{};
        const HRESULT hr = com<IDXGIAdapter1>(adapter)->GetDesc1(&desc);
        if (SUCCEEDED(hr)) {
            // Description holds 128 wide characters, so index 127 is its last. Forcing a
            // terminator there keeps utf8_of, which reads up to a NUL, inside the array. If
            // GetDesc1 fails, out keeps its earlier contents.
            desc.Description[127] = L'\0';
            out.description_utf8 = utf8_of(desc.Description);
            out.software = (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) != 0;
        }
        return hr;
    }
    HResult make_window_association(Dx12Factory factory, Dx12Window window, std::uint32_t flags) override {
        return com<IDXGIFactory6>(factory)->MakeWindowAssociation(static_cast<HWND>(window), flags);
    }
    HResult create_swap_chain_for_hwnd(Dx12Factory factory, Dx12Queue queue, Dx12Window window,
                                       const Dx12SwapChainDesc& desc, Dx12SwapChain& out) override {
        DXGI_SWAP_CHAIN_DESC1 d{};
        d.Width = desc.width;
        d.Height = desc.height;
        // The flip model accepts neither multisampled buffers nor a buffer count below two.
        // Multisampled rendering therefore goes to a separate target and reaches the back buffer
        // through resolve_subresource.
        d.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        d.Stereo = FALSE;
        d.SampleDesc.Count = 1;
        d.SampleDesc.Quality = 0;
        d.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        d.BufferCount = desc.buffer_count;
        d.Scaling = DXGI_SCALING_STRETCH;
        d.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
        d.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
        d.Flags = desc.flags;
        IDXGISwapChain1* chain = nullptr;
        // Direct3D 12 takes the command queue here, where Direct3D 11 takes the device, because
        // presentation is ordered with the work on that queue. The two null arguments ask for a
        // windowed chain that is not restricted to one output.
        const HRESULT hr = com<IDXGIFactory6>(factory)->CreateSwapChainForHwnd(
            com<IUnknown>(queue), static_cast<HWND>(window), &d, nullptr, nullptr, &chain);
        // The handle holds an IDXGISwapChain1 at this point. The other swap chain methods cast to
        // IDXGISwapChain3, so the caller must pass it through query_swap_chain3 first and use that
        // result.
        out.value = SUCCEEDED(hr) ? value_of<Dx12SwapChainKind>(chain) : 0;
        return hr;
    }
    HResult query_swap_chain3(Dx12SwapChain swap_chain, Dx12SwapChain& out) override {
        void* p = nullptr;
        // QueryInterface adds a reference for the new pointer and leaves the one behind swap_chain
        // in place. The caller ends up with two references and must release both.
        const HRESULT hr = com<IUnknown>(swap_chain)->QueryInterface(IID_IDXGISwapChain3, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12SwapChainKind>(p) : 0;
        return hr;
    }
    HResult swap_chain_get_buffer(Dx12SwapChain swap_chain, std::uint32_t index, Dx12Resource& out) override {
        void* p = nullptr;
        // The returned buffer carries a reference. ResizeBuffers fails while references to the
        // chain's buffers are outstanding, so these must be released, and the GPU done with them,
        // before swap_chain_resize_buffers.
        const HRESULT hr = com<IDXGISwapChain3>(swap_chain)->GetBuffer(index, IID_ID3D12Resource, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12ResourceKind>(p) : 0;
        return hr;
    }
    HResult swap_chain_resize_buffers(Dx12SwapChain swap_chain, std::uint32_t count, std::uint32_t width,
                                      std::uint32_t height, std::uint32_t format, std::uint32_t flags) override {
        return com<IDXGISwapChain3>(swap_chain)->ResizeBuffers(count, width, height, static_cast<DXGI_FORMAT>(format),
                                                              flags);
    }
    std::uint32_t swap_chain_current_back_buffer(Dx12SwapChain swap_chain) override {
        // Present moves the chain on to another buffer, so the index has to be read again after
        // each present and after a resize, before choosing the render target.
        return com<IDXGISwapChain3>(swap_chain)->GetCurrentBackBufferIndex();
    }
    HResult swap_chain_present(Dx12SwapChain swap_chain, std::uint32_t sync_interval, std::uint32_t flags) override {
        // The raw result matters: Present can return success codes other than S_OK, such as the
        // one for an occluded window. After a device-removed error, device_removed_reason gives
        // the underlying cause.
        return com<IDXGISwapChain3>(swap_chain)->Present(sync_interval, flags);
    }
    bool window_client_size(Dx12Window window, std::uint32_t& width, std::uint32_t& height) override {
        RECT r{};
        if (!GetClientRect(static_cast<HWND>(window), &r)) {
            return false;
        }
        // The comparison comes before the unsigned cast so a negative difference cannot wrap to a
        // huge size. A rectangle from 0 to 1280 gives 1280. A minimized window gives 0 by 0 and
        // still returns true, so callers must handle zero sizes; when the query fails, both
        // outputs keep their earlier values.
        width = r.right > r.left ? static_cast<std::uint32_t>(r.right - r.left) : 0;
        height = r.bottom > r.top ? static_cast<std::uint32_t>(r.bottom - r.top) : 0;
        return true;
    }

    HResult adapter_supports_device(Dx12Adapter adapter) override {
        // A null output pointer makes this a test that creates no device. Success is reported as
        // S_FALSE, not S_OK, so the caller must check for a non-negative result rather than
        // equality with S_OK.
        return D3D12CreateDevice(com<IUnknown>(adapter), D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, nullptr);
    }
    HResult create_device(Dx12Adapter adapter, Dx12Device& out) override {
        void* p = nullptr;
        // The feature level must stay the same as in adapter_supports_device, or an adapter could
        // pass the test and fail here. Level 11_0 is the minimum asked for; the device may support
        // more.
        const HRESULT hr = D3D12CreateDevice(com<IUnknown>(adapter), D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12DeviceKind>(p) : 0;
        return hr;
    }
    HResult check_format_support(Dx12Device device, std::uint32_t format, std::uint32_t& support1) override {
        D3D12_FEATURE_DATA_FORMAT_SUPPORT data{};
        data.Format = static_cast<DXGI_FORMAT>(format);
        // The struct is both input and output: Direct3D reads Format and fills in the support
        // masks. Just the first mask is passed on. A failed query reports 0, so a caller that
        // tests bits sees no support.
        const HRESULT hr =
            com<ID3D12Device>(device)->CheckFeatureSupport(D3D12_FEATURE_FORMAT_SUPPORT, &data, sizeof data);
        support1 = SUCCEEDED(hr) ? static_cast<std::uint32_t>(data.Support1) : 0;
        return hr;
    }
    HResult check_multisample_quality_levels(Dx12Device device, std::uint32_t format, std::uint32_t samples,
                                             std::uint32_t& quality_levels) override {
        D3D12_FEATURE_DATA_MULTISAMPLE_QUALITY_LEVELS data{};
        data.Format = static_cast<DXGI_FORMAT>(format);
        data.SampleCount = samples;
        data.Flags = D3D12_MULTISAMPLE_QUALITY_LEVELS_FLAG_NONE;
        const HRESULT hr = com<ID3D12Device>(device)->CheckFeatureSupport(D3D12_FEATURE_MULTISAMPLE_QUALITY_LEVELS,
                                                                          &data, sizeof data);
        // A count of 0 means this format and sample count cannot be used together. Otherwise valid
        // quality values run from 0 to one less than the count, so a result of 1 permits quality 0
        // alone.
        quality_levels = SUCCEEDED(hr) ? data.NumQualityLevels : 0;
        return hr;
    }
    HResult device_removed_reason(Dx12Device device) override {
        return com<ID3D12Device>(device)->GetDeviceRemovedReason();
    }

    HResult create_command_queue(Dx12Device device, Dx12Queue& out) override {
        D3D12_COMMAND_QUEUE_DESC d{};
        // The queue type must match the type given to the command allocator and the command list
        // below. All three are DIRECT, which accepts graphics, compute and copy work.
        d.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
        d.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
        d.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
        d.NodeMask = 0;
        void* p = nullptr;
        const HRESULT hr = com<ID3D12Device>(device)->CreateCommandQueue(&d, IID_ID3D12CommandQueue, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12QueueKind>(p) : 0;
        return hr;
    }
    HResult create_command_allocator(Dx12Device device, Dx12Allocator& out) override {
        void* p = nullptr;
        const HRESULT hr = com<ID3D12Device>(device)->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT,
                                                                             IID_ID3D12CommandAllocator, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12AllocatorKind>(p) : 0;
        return hr;
    }
    HResult create_command_list(Dx12Device device, Dx12Allocator allocator, Dx12CommandList& out) override {
        void* p = nullptr;
        // A new list starts out open for recording, with its commands stored in the given
        // allocator. It must be closed before it is executed or reset for the first time. The null
        // argument means no initial pipeline, so set_pipeline has to come before a draw.
        const HRESULT hr = com<ID3D12Device>(device)->CreateCommandList(
            0, D3D12_COMMAND_LIST_TYPE_DIRECT, com<ID3D12CommandAllocator>(allocator), nullptr,
            IID_ID3D12GraphicsCommandList, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12CommandListKind>(p) : 0;
        return hr;
    }
    HResult reset_command_allocator(Dx12Allocator allocator) override {
        // Resetting frees the memory behind the recorded commands, so the GPU must have finished
        // all lists recorded from this allocator. The caller proves that with queue_signal and a
        // fence wait.
        return com<ID3D12CommandAllocator>(allocator)->Reset();
    }
    HResult reset_command_list(Dx12CommandList list, Dx12Allocator allocator) override {
        // The list must be closed first. Unlike its allocator, it may be reset as soon as it has
        // been submitted, provided the allocator passed here is not still in use by the GPU. State
        // such as pipeline, viewport and descriptor heaps must be set again afterwards.
        return com<ID3D12GraphicsCommandList>(list)->Reset(com<ID3D12CommandAllocator>(allocator), nullptr);
    }
    HResult close_command_list(Dx12CommandList list) override { return com<ID3D12GraphicsCommandList>(list)->Close(); }
    void execute_command_list(Dx12Queue queue, Dx12CommandList list) override {
        // ExecuteCommandLists wants an array of the base interface, hence one element and the cast
        // to ID3D12CommandList. The list must already be closed. The call returns before the GPU
        // has done the work.
        ID3D12CommandList* lists[] = {com<ID3D12CommandList>(list)};
        com<ID3D12CommandQueue>(queue)->ExecuteCommandLists(1, lists);
    }
    HResult queue_signal(Dx12Queue queue, Dx12Fence fence, std::uint64_t value) override {
        // The signal is queued behind the work already submitted, so the fence reaches value once
        // that work is finished. Values should rise from one signal to the next: if 7 follows a
        // frame's list, a completed value of 7 or more means that frame is done.
        return com<ID3D12CommandQueue>(queue)->Signal(com<ID3D12Fence>(fence), value);
    }

    HResult create_fence(Dx12Device device, std::uint64_t initial_value, Dx12Fence& out) override {
        void* p = nullptr;
        const HRESULT hr =
            com<ID3D12Device>(device)->CreateFence(initial_value, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12FenceKind>(p) : 0;
        return hr;
    }
    std::uint64_t fence_completed_value(Dx12Fence fence) override { return com<ID3D12Fence>(fence)->GetCompletedValue(); }
    HResult fence_set_event_on_completion(Dx12Fence fence, std::uint64_t value, Dx12Event event) override {
        // If the fence has already reached value, the event is signalled at once, so a wait that
        // starts late does not hang. The event must stay open until it has been signalled.
        return com<ID3D12Fence>(fence)->SetEventOnCompletion(value, reinterpret_cast<HANDLE>(event.value));
    }
    Dx12Event create_event() override {
        Dx12Event e;
        // The first FALSE makes the event auto-reset and the second leaves it unsignalled. One
        // successful wait_event consumes the signal, so the same event can serve the next fence
        // wait without a reset. A failed creation returns null, which gives a handle of 0.
        e.value = reinterpret_cast<std::uintptr_t>(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        return e;
    }
    void close_event(Dx12Event event) override {
        if (event) {
            CloseHandle(reinterpret_cast<HANDLE>(event.value));
        }
    }
    std::uint32_t wait_event(Dx12Event event, std::uint32_t milliseconds) override {
        // The Win32 result is returned as it is: 0 means signalled and 258 means the time ran out.
        // A timeout of 0xFFFFFFFF waits without limit.
        return WaitForSingleObject(reinterpret_cast<HANDLE>(event.value), milliseconds);
    }

    HResult create_committed_resource(Dx12Device device, Dx12HeapType heap, const Dx12ResourceDesc& desc,
                                      std::uint32_t initial_state, const Dx12ClearValue* clear,
                                      Dx12Resource& out) override {
        const D3D12_HEAP_PROPERTIES props = heap_properties(heap);
        const D3D12_RESOURCE_DESC d = resource_desc(desc);
        D3D12_CLEAR_VALUE c{};
        if (clear) {
            c.Format = static_cast<DXGI_FORMAT>(clear->format);
            // Colour and depth-stencil values share a union inside D3D12_CLEAR_VALUE, so just one
            // of them may be written. The resource's own flags decide which, not anything in the
            // clear value.
            if (desc.flags & dx12_resource_flag_depth_stencil) {
                c.DepthStencil.Depth = clear->depth;
                c.DepthStencil.Stencil = clear->stencil;
            } else {
                for (int i = 0; i < 4; ++i) {
                    c.Color[i] = clear->color[i];
                }
            }
        }
        void* p = nullptr;
        const HRESULT hr = com<ID3D12Device>(device)->CreateCommittedResource(
            &props, D3D12_HEAP_FLAG_NONE, &d, static_cast<D3D12_RESOURCE_STATES>(initial_state),
            clear ? &c : nullptr, IID_ID3D12Resource, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12ResourceKind>(p) : 0;
        return hr;
    }
    HResult create_heap(Dx12Device device, std::uint64_t bytes, std::uint64_t alignment, Dx12HeapType type,
                        std::uint32_t flags, Dx12Heap& out) override {
        D3D12_HEAP_DESC d{};
        d.SizeInBytes = bytes;
        d.Properties = heap_properties(type);
        d.Alignment = alignment;
        // The flags limit which kinds of resource may be placed in the heap, and hardware at the
        // lower heap tier needs buffers, plain textures and target textures kept in separate
        // heaps.
        d.Flags = static_cast<D3D12_HEAP_FLAGS>(flags);
        void* p = nullptr;
        const HRESULT hr = com<ID3D12Device>(device)->CreateHeap(&d, IID_ID3D12Heap, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12HeapKind>(p) : 0;
        return hr;
    }
    HResult create_placed_resource(Dx12Device device, Dx12Heap heap, std::uint64_t offset,
                                   const Dx12ResourceDesc& desc, std::uint32_t initial_state,
                                   Dx12Resource& out) override {
        const D3D12_RESOURCE_DESC d = resource_desc(desc);
        void* p = nullptr;
        // Memory comes from the caller's heap, so nothing here stops two resources from
        // overlapping. The size and alignment from resource_allocation_info for the same
        // description tell how much room to reserve and which multiple offset must be. The null
        // argument means no optimized clear value.
        const HRESULT hr = com<ID3D12Device>(device)->CreatePlacedResource(
            com<ID3D12Heap>(heap), offset, &d, static_cast<D3D12_RESOURCE_STATES>(initial_state), nullptr,
            IID_ID3D12Resource, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12ResourceKind>(p) : 0;
        return hr;
    }
    Dx12AllocationInfo resource_allocation_info(Dx12Device device, const Dx12ResourceDesc& desc) override {
        const D3D12_RESOURCE_DESC d = resource_desc(desc);
        // The arguments are node mask 0 and one description. Direct3D reports an invalid
        // description through a size with all bits set, which is passed on unchanged. Returning
        // this struct by value depends on WIDL_EXPLICIT_AGGREGATE_RETURNS being defined before the
        // mingw-w64 headers are included.
        const D3D12_RESOURCE_ALLOCATION_INFO info = com<ID3D12Device>(device)->GetResourceAllocationInfo(0, 1, &d);
        return Dx12AllocationInfo{info.SizeInBytes, info.Alignment};
    }
    void copyable_footprints(Dx12Device device, const Dx12ResourceDesc& desc, std::uint32_t first,
                             std::uint32_t count, std::uint64_t base_offset, Dx12CopyableFootprints& out) override {
        const D3D12_RESOURCE_DESC d = resource_desc(desc);
        std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> layouts(count);
        // Direct3D writes count entries through raw pointers, so the arrays must have their full
        // size before the call. The entries of row_sizes have to be 64 bits wide for the cast
        // below to hold.
        out.row_counts.assign(count, 0);
        out.row_sizes.assign(count, 0);
        UINT64 total = 0;
        // Row sizes are the unpadded bytes, while row pitch is rounded up to 256. A 100 by 50
        // texture with 4 bytes per pixel has 50 rows of 400 bytes at a pitch of 512, in total 49 *
        // 512 + 400 = 25488 bytes. Copying on the CPU must step by the pitch and write the row
        // size. The layout offsets already include base_offset.
        com<ID3D12Device>(device)->GetCopyableFootprints(&d, first, count, base_offset, layouts.data(),
                                                         out.row_counts.data(),
                                                         reinterpret_cast<UINT64*>(out.row_sizes.data()), &total);
        out.total_bytes = total;
        out.layouts.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& l = layouts[i];
            out.layouts[i] = Dx12Footprint{l.Offset, static_cast<std::uint32_t>(l.Footprint.Format), l.Footprint.Width,
                                           l.Footprint.Height, l.Footprint.Depth, l.Footprint.RowPitch};
        }
    }
    HResult map(Dx12Resource resource, void*& out) override {
        // An empty read range promises that the CPU will not read the memory, which is right for
        // upload buffers. Reading through this pointer is slow and may give stale data;
        // map_for_read is the call for that.
        const D3D12_RANGE nothing_read{0, 0};
        // Cleared first so that a failed Map leaves a null pointer and not the caller's old one.
        out = nullptr;
        return com<ID3D12Resource>(resource)->Map(0, &nothing_read, &out);
    }
    // The null range means the CPU may have written any part of the resource, which matches the
    // write-only use of map.
    void unmap(Dx12Resource resource) override { com<ID3D12Resource>(resource)->Unmap(0, nullptr); }
    HResult map_for_read(Dx12Resource resource, std::uint64_t read_bytes, void*& out) override {
        // The range covers bytes 0 up to but not including read_bytes, the part the CPU is going
        // to read. The GPU copy that fills the buffer must have completed, confirmed by a fence,
        // before the data is read.
        const D3D12_RANGE read{0, static_cast<SIZE_T>(read_bytes)};
        out = nullptr;
        return com<ID3D12Resource>(resource)->Map(0, &read, &out);
    }
    void unmap_after_read(Dx12Resource resource) override {
        // An empty range states that the CPU changed nothing. A null range, as in unmap, would
        // instead claim that everything may have been written.
        const D3D12_RANGE nothing_written{0, 0};
        com<ID3D12Resource>(resource)->Unmap(0, &nothing_written);
    }
    std::uint64_t resource_gpu_address(Dx12Resource resource) override {
        // Meaningful for buffers; textures are reached through descriptors. set_vertex_buffer and
        // set_index_buffer take this address, plus any offset into the buffer.
        return com<ID3D12Resource>(resource)->GetGPUVirtualAddress();
    }

    HResult create_descriptor_heap(Dx12Device device, Dx12DescriptorKind kind, std::uint32_t count,
                                   bool shader_visible, Dx12DescriptorHeap& out) override {
        D3D12_DESCRIPTOR_HEAP_DESC d{};
        d.Type = static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(kind);
        d.NumDescriptors = count;
        // Shader-visible heaps exist for the resource-view and sampler kinds. Render target and
        // depth-stencil heaps must be created with false, or the creation fails.
        d.Flags = shader_visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
        d.NodeMask = 0;
        void* p = nullptr;
        const HRESULT hr = com<ID3D12Device>(device)->CreateDescriptorHeap(&d, IID_ID3D12DescriptorHeap, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12DescriptorHeapKind>(p) : 0;
        return hr;
    }
    std::uint32_t descriptor_increment(Dx12Device device, Dx12DescriptorKind kind) override {
        // The step between slots depends on the device and on the kind of heap, so it has to be
        // queried. With an increment of 32, slot 3 lies 96 past the start, for CPU and GPU handles
        // alike.
        return com<ID3D12Device>(device)->GetDescriptorHandleIncrementSize(
            static_cast<D3D12_DESCRIPTOR_HEAP_TYPE>(kind));
    }
    Dx12CpuDescriptor descriptor_heap_cpu_start(Dx12DescriptorHeap heap) override {
        return Dx12CpuDescriptor{com<ID3D12DescriptorHeap>(heap)->GetCPUDescriptorHandleForHeapStart().ptr};
    }
    Dx12GpuDescriptor descriptor_heap_gpu_start(Dx12DescriptorHeap heap) override {
        // Valid for heaps created as shader visible. The CPU start is used for writing views, the
        // GPU start for set_root_descriptor_table.
        return Dx12GpuDescriptor{com<ID3D12DescriptorHeap>(heap)->GetGPUDescriptorHandleForHeapStart().ptr};
    }
    void create_shader_resource_view(Dx12Device device, Dx12Resource resource, const Dx12SrvDesc& desc,
                                     Dx12CpuDescriptor at) override {
        D3D12_SHADER_RESOURCE_VIEW_DESC d{};
        d.Format = static_cast<DXGI_FORMAT>(desc.format);
        d.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        // The default mapping passes red, green, blue and alpha through unchanged. A field left at
        // zero would not do that, so it has to be set even though the struct is zero-initialized.
        d.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
        // The view is a plain 2D texture, so a multisampled resource must be resolved before it
        // can be sampled this way. The mip range starts at most_detailed_mip, and a mip count of
        // all ones means the rest of the chain.
        d.Texture2D.MostDetailedMip = desc.most_detailed_mip;
        d.Texture2D.MipLevels = desc.mip_levels;
        com<ID3D12Device>(device)->CreateShaderResourceView(com<ID3D12Resource>(resource), &d,
                                                            D3D12_CPU_DESCRIPTOR_HANDLE{at.ptr});
    }
    void create_render_target_view(Dx12Device device, Dx12Resource resource, Dx12CpuDescriptor at) override {
        // With a null description the view takes its format and dimension from the resource. That
        // serves multisampled and single-sampled targets alike, but the resource needs a fully
        // typed format.
        com<ID3D12Device>(device)->CreateRenderTargetView(com<ID3D12Resource>(resource), nullptr,
                                                          D3D12_CPU_DESCRIPTOR_HANDLE{at.ptr});
    }
    void create_depth_stencil_view(Dx12Device device, Dx12Resource resource, std::uint32_t format,
                                   bool multisampled, Dx12CpuDescriptor at) override {
        D3D12_DEPTH_STENCIL_VIEW_DESC d{};
        d.Format = static_cast<DXGI_FORMAT>(format);
        // The dimension must agree with the sample count the resource was created with. The format
        // is given separately, which allows a typeless resource to be viewed as depth here.
        d.ViewDimension = multisampled ? D3D12_DSV_DIMENSION_TEXTURE2DMS : D3D12_DSV_DIMENSION_TEXTURE2D;
        d.Flags = D3D12_DSV_FLAG_NONE;
        com<ID3D12Device>(device)->CreateDepthStencilView(com<ID3D12Resource>(resource), &d,
                                                          D3D12_CPU_DESCRIPTOR_HANDLE{at.ptr});
    }
    void create_sampler(Dx12Device device, const Dx12SamplerDesc& desc, Dx12CpuDescriptor at) override {
        D3D12_SAMPLER_DESC d{};
        d.Filter = static_cast<D3D12_FILTER>(desc.filter);
        d.AddressU = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(desc.address_u);
        d.AddressV = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(desc.address_v);
        d.AddressW = static_cast<D3D12_TEXTURE_ADDRESS_MODE>(desc.address_w);
        d.MipLODBias = desc.mip_lod_bias;
        d.MaxAnisotropy = desc.max_anisotropy;
        d.ComparisonFunc = static_cast<D3D12_COMPARISON_FUNC>(desc.comparison);
        for (int i = 0; i < 4; ++i) {
            d.BorderColor[i] = desc.border_color[i];
        }
        d.MinLOD = desc.min_lod;
        d.MaxLOD = desc.max_lod;
        com<ID3D12Device>(device)->CreateSampler(&d, D3D12_CPU_DESCRIPTOR_HANDLE{at.ptr});
    }

    HResult compile_shader(std::string_view source, const char* source_name, const char* entry_point,
                           const char* profile, std::uint32_t flags1, std::uint32_t flags2, Dx12Blob& code,
                           std::string& errors) override {
        ID3DBlob* shader = nullptr;
        ID3DBlob* messages = nullptr;
        // The source is passed with its length and needs no terminator, while the names and
        // profile are NUL-terminated strings. No macros and no include handler are given, so a
        // shader containing an include directive fails to compile.
        const HRESULT hr = D3DCompile(source.data(), source.size(), source_name, nullptr, nullptr, entry_point,
                                      profile, flags1, flags2, &shader, &messages);
        // Messages can be present on success too, as warnings, so errors being non-empty does not
        // mean failure; hr decides that. The text is copied out before the blob that owns it is
        // released.
        errors = blob_text(messages);
        if (messages) {
            messages->Release();
        }
        // On failure no half-made blob reaches the caller: any that exists is released and code
        // becomes 0. On success the caller owns the one reference.
        if (FAILED(hr) && shader) {
            shader->Release();
            shader = nullptr;
        }
        code.value = value_of<Dx12BlobKind>(shader);
        return hr;
    }
    // The span points into the blob's own memory, so it stays valid only while the caller holds a
    // reference to the blob. A zero handle gives an empty span.
    std::span<const std::uint8_t> blob_bytes(Dx12Blob blob) override {
        if (!blob) {
            return {};
        }
        ID3DBlob* b = com<ID3DBlob>(blob);
        return {static_cast<const std::uint8_t*>(b->GetBufferPointer()), b->GetBufferSize()};
    }
    HResult serialize_root_signature(const Dx12RootSignatureDesc& desc, Dx12Blob& out, std::string& errors) override {
        // Sized in full before the loop because the parameters keep pointers into this vector;
        // growing it would move the ranges and leave those pointers dangling. Slot i belongs to
        // parameter i. With constants, a texture table and a sampler table, slot 0 stays unused
        // and slots 1 and 2 are filled.
        std::vector<D3D12_DESCRIPTOR_RANGE> ranges(desc.parameters.size());
        std::vector<D3D12_ROOT_PARAMETER> params(desc.parameters.size());
        for (std::size_t i = 0; i < desc.parameters.size(); ++i) {
            const Dx12RootParameter& p = desc.parameters[i];
            D3D12_ROOT_PARAMETER& r = params[i];
            r.ShaderVisibility = static_cast<D3D12_SHADER_VISIBILITY>(p.visibility);
            if (p.kind == Dx12RootParameter::Kind::Constants) {
                r.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
                r.Constants.ShaderRegister = p.shader_register;
                r.Constants.RegisterSpace = p.register_space;
                r.Constants.Num32BitValues = p.constant_count;
                // Constants and the descriptor table share a union in D3D12_ROOT_PARAMETER, so the
                // table code below must not run for this parameter.
                continue;
            }
            D3D12_DESCRIPTOR_RANGE& range = ranges[i];
            // Any kind other than Constants and SrvTable ends up as a sampler range, so a new kind
            // needs its own branch here.
            range.RangeType = p.kind == Dx12RootParameter::Kind::SrvTable ? D3D12_DESCRIPTOR_RANGE_TYPE_SRV
                                                                          : D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
            // Each table holds a single descriptor, so a table set at draw time points straight at
            // the one slot to use. As the first range in its table, the appended offset comes out
            // as 0.
            range.NumDescriptors = 1;
            range.BaseShaderRegister = p.shader_register;
            range.RegisterSpace = p.register_space;
            range.OffsetInDescriptorsFromTableStart = D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND;
            r.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
            r.DescriptorTable.NumDescriptorRanges = 1;
            r.DescriptorTable.pDescriptorRanges = &range;
        }
        D3D12_ROOT_SIGNATURE_DESC d{};
        d.NumParameters = static_cast<UINT>(params.size());
        d.pParameters = params.data();
        d.NumStaticSamplers = 0;
        d.pStaticSamplers = nullptr;
        d.Flags = static_cast<D3D12_ROOT_SIGNATURE_FLAGS>(desc.flags);
        ID3DBlob* blob = nullptr;
        ID3DBlob* messages = nullptr;
        // Version 1.0 matches the older range and parameter structs used above. The ranges and
        // params vectors must stay alive up to this call, which reads through their pointers.
        const HRESULT hr = D3D12SerializeRootSignature(&d, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &messages);
        errors = blob_text(messages);
        if (messages) {
            messages->Release();
        }
        if (FAILED(hr) && blob) {
            blob->Release();
            blob = nullptr;
        }
        out.value = value_of<Dx12BlobKind>(blob);
        return hr;
    }
    HResult create_root_signature(Dx12Device device, Dx12Blob serialized, Dx12RootSignature& out) override {
        // The handle must hold a successfully serialized blob, because it is dereferenced at once.
        // Parameter numbers used later by the set_root methods are the positions in the serialized
        // description.
        ID3DBlob* b = com<ID3DBlob>(serialized);
        void* p = nullptr;
        const HRESULT hr = com<ID3D12Device>(device)->CreateRootSignature(0, b->GetBufferPointer(), b->GetBufferSize(),
                                                                          IID_ID3D12RootSignature, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12RootSignatureKind>(p) : 0;
        return hr;
    }
    HResult create_graphics_pipeline(Dx12Device device, const Dx12PipelineDesc& desc, Dx12Pipeline& out) override {
        std::vector<D3D12_INPUT_ELEMENT_DESC> elements;
        for (const Dx12InputElement& e : desc.input_layout) {
            // All elements read from input slot 0 and advance per vertex, which fits
            // set_vertex_buffer binding slot 0. The semantic names are borrowed pointers, so the
            // strings behind desc must last until the pipeline has been created.
            elements.push_back(D3D12_INPUT_ELEMENT_DESC{e.semantic, e.semantic_index, static_cast<DXGI_FORMAT>(e.format),
                                                        0, e.offset, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0});
        }
        // Zero-initialization supplies everything not set below, including no stream output, no
        // depth bias and independent blending switched off. With that last one off, the blend
        // settings of target 0 are the ones that count.
        D3D12_GRAPHICS_PIPELINE_STATE_DESC d{};
        d.pRootSignature = com<ID3D12RootSignature>(desc.root_signature);
        // These spans borrow from the shader blobs, which must stay referenced until the creation
        // call returns. A zero pixel shader handle turns into empty bytecode, which Direct3D
        // accepts for a pipeline without a pixel stage.
        const std::span<const std::uint8_t> vs = blob_bytes(desc.vertex_shader);
        const std::span<const std::uint8_t> ps = blob_bytes(desc.pixel_shader);
        d.VS = D3D12_SHADER_BYTECODE{vs.data(), vs.size()};
        d.PS = D3D12_SHADER_BYTECODE{ps.data(), ps.size()};
        D3D12_RENDER_TARGET_BLEND_DESC& b = d.BlendState.RenderTarget[0];
        b.BlendEnable = desc.blend.enable ? TRUE : FALSE;
        b.LogicOpEnable = FALSE;
        b.SrcBlend = static_cast<D3D12_BLEND>(desc.blend.src);
        b.DestBlend = static_cast<D3D12_BLEND>(desc.blend.dst);
        b.BlendOp = static_cast<D3D12_BLEND_OP>(desc.blend.op);
        b.SrcBlendAlpha = static_cast<D3D12_BLEND>(desc.blend.src_alpha);
        b.DestBlendAlpha = static_cast<D3D12_BLEND>(desc.blend.dst_alpha);
        b.BlendOpAlpha = static_cast<D3D12_BLEND_OP>(desc.blend.op_alpha);
        b.LogicOp = D3D12_LOGIC_OP_NOOP;
        b.RenderTargetWriteMask = desc.blend.write_mask;
        // Each bit lets one sample through, so a mask of 0 would discard all output. A caller that
        // wants no masking must set all bits.
        d.SampleMask = desc.sample_mask;
        d.RasterizerState.FillMode = static_cast<D3D12_FILL_MODE>(desc.fill_mode);
        d.RasterizerState.CullMode = static_cast<D3D12_CULL_MODE>(desc.cull_mode);
        d.RasterizerState.FrontCounterClockwise = desc.front_counter_clockwise ? TRUE : FALSE;
        d.RasterizerState.DepthClipEnable = desc.depth_clip ? TRUE : FALSE;
        d.RasterizerState.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;
        d.DepthStencilState.DepthEnable = desc.depth_enable ? TRUE : FALSE;
        d.DepthStencilState.DepthWriteMask = static_cast<D3D12_DEPTH_WRITE_MASK>(desc.depth_write_mask);
        d.DepthStencilState.DepthFunc = static_cast<D3D12_COMPARISON_FUNC>(desc.depth_func);
        // Stencil testing is off for these pipelines, in keeping with clear_depth, which clears
        // depth and leaves stencil alone.
        d.DepthStencilState.StencilEnable = FALSE;
        d.InputLayout = D3D12_INPUT_LAYOUT_DESC{elements.empty() ? nullptr : elements.data(),
                                                static_cast<UINT>(elements.size())};
        d.PrimitiveTopologyType = static_cast<D3D12_PRIMITIVE_TOPOLOGY_TYPE>(desc.topology_type);
        // One colour target, as in set_render_target. The formats and the sample count and quality
        // given here must match the targets bound when drawing, so changing the multisampling
        // level needs new pipelines.
        d.NumRenderTargets = 1;
        d.RTVFormats[0] = static_cast<DXGI_FORMAT>(desc.rtv_format);
        d.DSVFormat = static_cast<DXGI_FORMAT>(desc.dsv_format);
        d.SampleDesc.Count = desc.sample_count;
        d.SampleDesc.Quality = desc.sample_quality;
        void* p = nullptr;
        const HRESULT hr = com<ID3D12Device>(device)->CreateGraphicsPipelineState(&d, IID_ID3D12PipelineState, &p);
        out.value = SUCCEEDED(hr) ? value_of<Dx12PipelineKind>(p) : 0;
        return hr;
    }

    void resource_barriers(Dx12CommandList list, std::span<const Dx12Transition> transitions) override {
        // Collecting the transitions lets them go to the driver in a single call, which is cheaper
        // than one call each.
        std::vector<D3D12_RESOURCE_BARRIER> barriers(transitions.size());
        for (std::size_t i = 0; i < transitions.size(); ++i) {
            D3D12_RESOURCE_BARRIER& b = barriers[i];
            b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
            b.Flags = D3D12_RESOURCE_BARRIER_FLAG_NONE;
            b.Transition.pResource = com<ID3D12Resource>(transitions[i].resource);
            b.Transition.Subresource = transitions[i].subresource;
            // Direct3D does not look up the current state: before must be the state the
            // subresource really has at this point in the list. A subresource index with all bits
            // set covers the whole resource.
            b.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(transitions[i].before);
            b.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(transitions[i].after);
        }
        com<ID3D12GraphicsCommandList>(list)->ResourceBarrier(static_cast<UINT>(barriers.size()), barriers.data());
    }
    void resolve_subresource(Dx12CommandList list, Dx12Resource dest, std::uint32_t dest_subresource,
                             Dx12Resource source, std::uint32_t source_subresource, std::uint32_t format) override {
        // Averages a multisampled source into a single-sampled destination. The caller must first
        // move them to the resolve-source and resolve-destination states, and a typeless resource
        // needs a typed format here.
        com<ID3D12GraphicsCommandList>(list)->ResolveSubresource(com<ID3D12Resource>(dest), dest_subresource,
                                                                 com<ID3D12Resource>(source), source_subresource,
                                                                 static_cast<DXGI_FORMAT>(format));
    }
    void copy_resource(Dx12CommandList list, Dx12Resource dest, Dx12Resource source) override {
        // Copies the whole resource, so both must have matching dimensions and compatible formats.
        // For part of a buffer there is copy_buffer_region.
        com<ID3D12GraphicsCommandList>(list)->CopyResource(com<ID3D12Resource>(dest), com<ID3D12Resource>(source));
    }
    void copy_buffer_region(Dx12CommandList list, Dx12Resource dest, std::uint64_t dest_offset, Dx12Resource source,
                            std::uint64_t source_offset, std::uint64_t bytes) override {
        com<ID3D12GraphicsCommandList>(list)->CopyBufferRegion(com<ID3D12Resource>(dest), dest_offset,
                                                               com<ID3D12Resource>(source), source_offset, bytes);
    }
    void copy_buffer_to_texture(Dx12CommandList list, Dx12Resource texture, std::uint32_t subresource,
                                Dx12Resource buffer, const Dx12Footprint& footprint) override {
        D3D12_TEXTURE_COPY_LOCATION dst{};
        dst.pResource = com<ID3D12Resource>(texture);
        dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        dst.SubresourceIndex = subresource;
        D3D12_TEXTURE_COPY_LOCATION src{};
        src.pResource = com<ID3D12Resource>(buffer);
        // A buffer has no texture layout of its own, so its side is described by a footprint,
        // while the texture side is named by subresource index. Swapping the two kinds makes the
        // copy invalid.
        src.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        src.PlacedFootprint = placed_footprint(footprint);
        // Destination position 0, 0, 0 and a null source box copy the complete footprint. The
        // commands are just recorded here, so the upload buffer must stay alive and unchanged
        // until the GPU has run the list.
        com<ID3D12GraphicsCommandList>(list)->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    void copy_texture_to_buffer(Dx12CommandList list, Dx12Resource buffer, const Dx12Footprint& footprint,
                                Dx12Resource texture, std::uint32_t subresource) override {
        D3D12_TEXTURE_COPY_LOCATION dst{};
        // The mirror image of copy_buffer_to_texture: the buffer takes the footprint and the
        // texture the index. Once a fence shows the copy is done, map_for_read can fetch the rows,
        // stepping by the footprint's row pitch.
        dst.pResource = com<ID3D12Resource>(buffer);
        dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
        dst.PlacedFootprint = placed_footprint(footprint);
        D3D12_TEXTURE_COPY_LOCATION src{};
        src.pResource = com<ID3D12Resource>(texture);
        src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
        src.SubresourceIndex = subresource;
        com<ID3D12GraphicsCommandList>(list)->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
    }
    void set_render_target(Dx12CommandList list, Dx12CpuDescriptor rtv, const Dx12CpuDescriptor* depth) override {
        const D3D12_CPU_DESCRIPTOR_HANDLE r{rtv.ptr};
        D3D12_CPU_DESCRIPTOR_HANDLE d{};
        if (depth) {
            d.ptr = depth->ptr;
        }
        // The handles are read while recording, so pointers to locals are fine. A null depth
        // unbinds the depth buffer; passing the zeroed handle instead would be an invalid
        // descriptor.
        com<ID3D12GraphicsCommandList>(list)->OMSetRenderTargets(1, &r, FALSE, depth ? &d : nullptr);
    }
    void clear_render_target(Dx12CommandList list, Dx12CpuDescriptor rtv, const float color[4]) override {
        // No rectangles are given, so the full view is cleared whatever the scissor. The resource
        // must be in the render-target state. Clearing to the colour given at creation is the fast
        // path.
        com<ID3D12GraphicsCommandList>(list)->ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE{rtv.ptr}, color, 0,
                                                                    nullptr);
    }
    void clear_depth(Dx12CommandList list, Dx12CpuDescriptor dsv, float depth) override {
        com<ID3D12GraphicsCommandList>(list)->ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE{dsv.ptr},
                                                                    D3D12_CLEAR_FLAG_DEPTH, depth, 0, 0, nullptr);
    }
    void set_viewport(Dx12CommandList list, const Dx12Viewport& v) override {
        // The viewport maps coordinates but does not replace the scissor rectangle. Direct3D 12
        // has scissoring permanently on, so set_scissor is needed as well before anything shows
        // up.
        const D3D12_VIEWPORT vp{v.x, v.y, v.width, v.height, v.min_depth, v.max_depth};
        com<ID3D12GraphicsCommandList>(list)->RSSetViewports(1, &vp);
    }
    void set_scissor(Dx12CommandList list, const Dx12Rect& r) override {
        const D3D12_RECT rect{r.left, r.top, r.right, r.bottom};
        com<ID3D12GraphicsCommandList>(list)->RSSetScissorRects(1, &rect);
    }
    void set_pipeline(Dx12CommandList list, Dx12Pipeline pipeline) override {
        com<ID3D12GraphicsCommandList>(list)->SetPipelineState(com<ID3D12PipelineState>(pipeline));
    }
    void set_graphics_root_signature(Dx12CommandList list, Dx12RootSignature root_signature) override {
        // Must come before set_root_descriptor_table and set_root_constants. Switching to a
        // different root signature makes the earlier root arguments invalid, and they have to be
        // set again.
        com<ID3D12GraphicsCommandList>(list)->SetGraphicsRootSignature(com<ID3D12RootSignature>(root_signature));
    }
    void set_descriptor_heaps(Dx12CommandList list, Dx12DescriptorHeap srv, Dx12DescriptorHeap sampler) override {
        // One heap of each kind can be bound at a time, and a call replaces both, so they are
        // passed together. Both must be shader visible, and tables set afterwards must point into
        // these heaps.
        ID3D12DescriptorHeap* heaps[] = {com<ID3D12DescriptorHeap>(srv), com<ID3D12DescriptorHeap>(sampler)};
        com<ID3D12GraphicsCommandList>(list)->SetDescriptorHeaps(2, heaps);
    }
    void set_root_descriptor_table(Dx12CommandList list, std::uint32_t parameter, Dx12GpuDescriptor table) override {
        com<ID3D12GraphicsCommandList>(list)->SetGraphicsRootDescriptorTable(parameter,
                                                                             D3D12_GPU_DESCRIPTOR_HANDLE{table.ptr});
    }
    void set_root_constants(Dx12CommandList list, std::uint32_t parameter,
                            std::span<const std::uint32_t> values) override {
        // The values go to the start of the block, because the offset is 0. Their number must not
        // exceed the constant_count declared for this parameter; a 4 by 4 float matrix takes 16 of
        // them.
        com<ID3D12GraphicsCommandList>(list)->SetGraphicsRoot32BitConstants(parameter, static_cast<UINT>(values.size()),
                                                                            values.data(), 0);
    }
    void set_primitive_topology(Dx12CommandList list, std::uint32_t topology) override {
        // The topology must belong to the type the pipeline was created with, for instance a
        // triangle list or strip for the triangle type.
        com<ID3D12GraphicsCommandList>(list)->IASetPrimitiveTopology(static_cast<D3D12_PRIMITIVE_TOPOLOGY>(topology));
    }
    void set_blend_factor(Dx12CommandList list, const float factor[4]) override {
        com<ID3D12GraphicsCommandList>(list)->OMSetBlendFactor(factor);
    }
    void set_vertex_buffer(Dx12CommandList list, std::uint64_t gpu_address, std::uint32_t bytes,
                           std::uint32_t stride) override {
        // The address, total size and stride are copied into the list, but the buffer itself must
        // stay alive until the GPU is done. With 1200 bytes and a stride of 24, the view covers 50
        // vertices.
        const D3D12_VERTEX_BUFFER_VIEW view{gpu_address, bytes, stride};
        com<ID3D12GraphicsCommandList>(list)->IASetVertexBuffers(0, 1, &view);
    }
    void set_index_buffer(Dx12CommandList list, std::uint64_t gpu_address, std::uint32_t bytes,
                          std::uint32_t format) override {
        // The format sets the index width, which must be the 16-bit or 32-bit unsigned integer
        // format, and bytes is the size in bytes and not the number of indices.
        const D3D12_INDEX_BUFFER_VIEW view{gpu_address, bytes, static_cast<DXGI_FORMAT>(format)};
        com<ID3D12GraphicsCommandList>(list)->IASetIndexBuffer(&view);
    }
    void draw_instanced(Dx12CommandList list, std::uint32_t vertices, std::uint32_t first_vertex) override {
        com<ID3D12GraphicsCommandList>(list)->DrawInstanced(vertices, 1, first_vertex, 0);
    }
    void draw_indexed_instanced(Dx12CommandList list, std::uint32_t indices, std::uint32_t first_index,
                                std::int32_t base_vertex) override {
        // base_vertex is added to each index after it is read, so index 5 with a base of 100
        // fetches vertex 105. It lets meshes that share one vertex buffer keep indices starting at
        // 0. One instance is drawn.
        com<ID3D12GraphicsCommandList>(list)->DrawIndexedInstanced(indices, 1, first_index, base_vertex, 0);
    }
};

} // namespace

// Never destroyed: the renderer's state, a static made before it, releases its objects through it at exit.
Dx12DeviceApi& host_dx12_device_api() {
    // The language guarantees that this initialization runs once, on the first call, even if
    // several threads arrive together. Later calls return the same object.
    static Win32Dx12Api* const api = new Win32Dx12Api;
    return *api;
}

} // namespace mox
