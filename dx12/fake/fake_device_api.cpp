/*
 * Implements the device interface without a GPU: calls are written down as a name and a detail
 * text, and objects are table entries whose id serves as the handle. Fallible calls go through
 * record, which also decides whether a planned failure strikes, and the table changes only when
 * the call succeeds. The user sets adapters, window sizes, sample limits and fence behaviour
 * beforehand, runs the code under test, then reads the calls and the live objects. Methods that
 * read or change an object expect the handle of a live one.
 */
#include "dx12/fake/fake_device_api.h"

#include <algorithm>
#include <cstdio>

namespace mox {

namespace {

// Fixes the form used in detail texts, so that they can be compared as strings: 255 becomes 0xFF.
// The buffer has room for the prefix, 16 digits and the terminator.
std::string hex(std::uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llX", static_cast<unsigned long long>(v));
    return buffer;
}

const char* heap_name(Dx12HeapType type) {
    switch (type) {
    case Dx12HeapType::Default: return "default";
    case Dx12HeapType::Upload: return "upload";
    case Dx12HeapType::Readback: return "readback";
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new heap type lacks a name.
    return "?";
}

const char* descriptor_name(Dx12DescriptorKind kind) {
    switch (kind) {
    case Dx12DescriptorKind::CbvSrvUav: return "srv";
    case Dx12DescriptorKind::Sampler: return "sampler";
    case Dx12DescriptorKind::Rtv: return "rtv";
    case Dx12DescriptorKind::Dsv: return "dsv";
    }
    return "?";
}

std::string desc_text(const Dx12ResourceDesc& d) {
    // Dimension 1 is Direct3D's buffer, for which the width is the size in bytes and the other
    // fields say nothing useful.
    if (d.dimension == 1) {
        return "buffer " + std::to_string(d.width);
    }
    return "texture2d " + std::to_string(d.width) + "x" + std::to_string(d.height) + " levels=" +
           std::to_string(d.mip_levels) + " format=" + std::to_string(d.format) + " samples=" +
           std::to_string(d.sample_count) + " flags=" + std::to_string(d.flags);
}

// Dividing and multiplying works for alignments that are not powers of two as well, but not for 0.
// 1000 at 256 gives 1255 / 256 = 4, so 1024.
std::uint64_t align_up(std::uint64_t v, std::uint64_t a) { return (v + a - 1) / a * a; }

} // namespace

// Plans one failure. nth counts matching calls from 1 and is stored as the number to let pass, so
// nth = 3 lets two succeed and fails the third. An empty detail_part matches any detail.
void FakeDx12Api::fail(const std::string& name, HResult hr, int nth, const std::string& detail_part,
                       const std::string& errors) {
    injections_.push_back(Injection{name, detail_part, nth - 1, false, hr, errors});
}

// Unlike fail, this entry is not used up: matching calls go on failing until clear_failures. It
// carries no error text.
void FakeDx12Api::fail_always(const std::string& name, HResult hr, const std::string& detail_part) {
    injections_.push_back(Injection{name, detail_part, 0, true, hr, {}});
}

void FakeDx12Api::clear_failures() { injections_.clear(); }

// Failed calls are counted too, because record writes a call down before it looks for a failure.
std::size_t FakeDx12Api::count(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.name == name; }));
}

std::vector<FakeDx12Api::Call> FakeDx12Api::calls_named(const std::string& name) const {
    std::vector<Call> out;
    for (const Call& c : calls) {
        if (c.name == name) {
            out.push_back(c);
        }
    }
    return out;
}

// Counts the objects not yet released, so a number above the expected one after shutdown points to
// a leak.
std::size_t FakeDx12Api::live(Kind kind) const {
    return static_cast<std::size_t>(std::count_if(objects_.begin(), objects_.end(),
                                                  [&](const auto& o) { return o.second.kind == kind; }));
}

// Null for an id that was never given out or whose object is gone. The pointer must not be kept
// past the object's last release.
FakeDx12Api::Object* FakeDx12Api::object(std::uintptr_t value) {
    const auto it = objects_.find(value);
    return it == objects_.end() ? nullptr : &it->second;
}

const FakeDx12Api::Object* FakeDx12Api::object(std::uintptr_t value) const {
    const auto it = objects_.find(value);
    return it == objects_.end() ? nullptr : &it->second;
}

// Null until the resource has been mapped for the first time, since the memory is made by map or
// map_for_read. It outlives the unmap, so written bytes can be inspected afterwards.
std::uint8_t* FakeDx12Api::memory(Dx12Resource resource) {
    Object* o = object(resource.value);
    return o ? o->memory.get() : nullptr;
}

// Writes the call down, then walks the planned failures in the order they were added. An entry
// that still has calls to skip counts this one and the walk goes on; the first one due ends it, so
// entries behind it do not count the call. With entries for the first and second Map added in that
// order, calls 1 and 3 fail.
HResult FakeDx12Api::record(const std::string& name, const std::string& detail, std::string* errors) {
    calls.push_back(Call{name, detail});
    for (auto it = injections_.begin(); it != injections_.end(); ++it) {
        if (it->name != name || (!it->detail_part.empty() && detail.find(it->detail_part) == std::string::npos)) {
            continue;
        }
        if (it->always) {
            return it->hr;
        }
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        // The result and the text are taken before erase destroys the entry, and the return right
        // after it means the invalidated iterator is not used again.
        const HResult hr = it->hr;
        if (errors) {
            *errors = it->errors;
        }
        injections_.erase(it);
        return hr;
    }
    return hr_ok;
}

// Ids only count up here and are not handed out again after a release, so a stale handle finds
// nothing instead of some newer object.
std::uintptr_t FakeDx12Api::make(Kind kind, std::string detail) {
    const std::uintptr_t id = next_id_++;
    Object& o = objects_[id];
    o.kind = kind;
    o.detail = std::move(detail);
    return id;
}

void FakeDx12Api::add_ref(std::uintptr_t value) {
    if (Object* o = object(value)) {
        ++o->refs;
    }
}

// Written straight to the call list, not through record, so a release can neither be made to fail
// nor use up a planned failure. An unknown id is still listed but changes nothing.
void FakeDx12Api::release(std::uintptr_t value) {
    calls.push_back(Call{"Release", "#" + std::to_string(value)});
    Object* o = object(value);
    // The last reference removes the entry, and with it the resource's memory; earlier ones only
    // lower the count.
    if (o && --o->refs == 0) {
        objects_.erase(value);
    }
}

// Gives an empty text for a code that was not registered, and leaves no entry in the call list.
std::string FakeDx12Api::system_message(HResult hr) {
    const auto it = system_messages.find(static_cast<std::uint32_t>(hr));
    return it == system_messages.end() ? std::string() : it->second;
}

HResult FakeDx12Api::create_factory(Dx12Factory& out) {
    const HResult hr = record("CreateDXGIFactory2", "flags=0");
    if (!hr_failed(hr)) {
        out.value = make(Kind::Factory, "factory");
    }
    return hr;
}

HResult FakeDx12Api::enum_adapter_by_gpu_preference(Dx12Factory, std::uint32_t index, Dx12Adapter& out) {
    HResult hr = record("EnumAdapterByGpuPreference", std::to_string(index) + " high-performance");
    if (hr_failed(hr)) {
        return hr;
    }
    // The end of the list is reported as DXGI does it, so an enumerating loop stops there. The
    // probe has been recorded by then: with two adapters, a full walk leaves three entries.
    if (index >= adapters.size()) {
        return dxgi_error_not_found;
    }
    out.value = make(Kind::Adapter, "adapter " + std::to_string(index));
    // For an adapter this field holds its index in the adapter list; adapter_desc and the two
    // device calls read it back from there.
    object(out.value)->descriptor_count = index;
    return hr_ok;
}

HResult FakeDx12Api::adapter_desc(Dx12Adapter adapter, Dx12AdapterDesc& out) {
    const HResult hr = record("GetDesc1", "#" + std::to_string(adapter.value));
    if (hr_failed(hr)) {
        return hr;
    }
    // Looked up at the time of the call, so a change to the adapter list after enumeration shows
    // here. The index must still exist, or at() throws.
    const FakeAdapter& a = adapters.at(object(adapter.value)->descriptor_count);
    out.description_utf8 = a.name;
    out.software = a.software;
    return hr_ok;
}

HResult FakeDx12Api::make_window_association(Dx12Factory, Dx12Window, std::uint32_t flags) {
    return record("MakeWindowAssociation", "flags=" + std::to_string(flags));
}

HResult FakeDx12Api::create_swap_chain_for_hwnd(Dx12Factory, Dx12Queue, Dx12Window window,
                                                const Dx12SwapChainDesc& desc, Dx12SwapChain& out) {
    HResult hr = record("CreateSwapChainForHwnd", std::to_string(desc.width) + "x" + std::to_string(desc.height) +
                                                      " buffers=" + std::to_string(desc.buffer_count) +
                                                      " flags=" + hex(desc.flags));
    // The refusal comes after recording, so a caller that tries again without the tearing flag
    // leaves two entries, one with the flag and one without.
    if (!hr_failed(hr) && !tearing_allowed && (desc.flags & dxgi_swap_chain_flag_allow_tearing) != 0) {
        hr = static_cast<HResult>(0x887A0001u); // DXGI_ERROR_INVALID_CALL
    }
    if (!hr_failed(hr)) {
        out.value = make(Kind::SwapChain, "swap chain");
        Object& o = *object(out.value);
        o.swap_desc = desc;
        o.window = window;
    }
    return hr;
}

// Hands back the same id with one more reference, as a COM query does. The caller owes a release
// for both handles, and the swap chain lives until the second one.
HResult FakeDx12Api::query_swap_chain3(Dx12SwapChain swap_chain, Dx12SwapChain& out) {
    const HResult hr = record("QueryInterface(IDXGISwapChain3)", "#" + std::to_string(swap_chain.value));
    if (!hr_failed(hr)) {
        add_ref(swap_chain.value);
        out = swap_chain;
    }
    return hr;
}

// Makes a new resource object at each successful call, so asking twice for one index gives two
// ids, and both have to be released. The size is the one the swap chain has now, which is why
// buffers must be fetched again after a resize.
HResult FakeDx12Api::swap_chain_get_buffer(Dx12SwapChain swap_chain, std::uint32_t index, Dx12Resource& out) {
    const HResult hr = record("GetBuffer", std::to_string(index));
    if (!hr_failed(hr)) {
        const Object& sc = *object(swap_chain.value);
        out.value = make(Kind::Resource, "back buffer " + std::to_string(index));
        Object& o = *object(out.value);
        o.desc = dx12_texture2d_desc(sc.swap_desc.width, sc.swap_desc.height, 1, dxgi_format::r8g8b8a8_unorm, 1, 0,
                                     dx12_resource_flag_render_target);
    }
    return hr;
}

HResult FakeDx12Api::swap_chain_resize_buffers(Dx12SwapChain swap_chain, std::uint32_t count, std::uint32_t width,
                                               std::uint32_t height, std::uint32_t format, std::uint32_t flags) {
    const HResult hr = record("ResizeBuffers", std::to_string(count) + " " + std::to_string(width) + "x" +
                                                   std::to_string(height) + " format=" + std::to_string(format) +
                                                   " flags=" + hex(flags));
    if (!hr_failed(hr)) {
        // Drawing starts again at buffer 0 after a resize. The count and format appear in the
        // detail text but are not stored, so Present goes on wrapping at the count the chain was
        // created with.
        Object& o = *object(swap_chain.value);
        o.swap_desc.width = width;
        o.swap_desc.height = height;
        o.swap_desc.flags = flags;
        o.back_buffer_index = 0;
    }
    return hr;
}

// The result of record is dropped because the call has no way to fail; the index itself moves in
// swap_chain_present and swap_chain_resize_buffers.
std::uint32_t FakeDx12Api::swap_chain_current_back_buffer(Dx12SwapChain swap_chain) {
    record("GetCurrentBackBufferIndex", "");
    return object(swap_chain.value)->back_buffer_index;
}

HResult FakeDx12Api::swap_chain_present(Dx12SwapChain swap_chain, std::uint32_t sync_interval, std::uint32_t flags) {
    const HResult hr = record("Present", std::to_string(sync_interval) + " flags=" + hex(flags));
    if (!hr_failed(hr)) {
        Object& o = *object(swap_chain.value);
        // With two buffers the index goes 0, 1, 0. The max keeps a count of 0 from dividing by
        // zero, and a failed present leaves the index where it was.
        o.back_buffer_index = (o.back_buffer_index + 1) % std::max(1u, o.swap_desc.buffer_count);
    }
    return hr;
}

bool FakeDx12Api::window_client_size(Dx12Window window, std::uint32_t& width, std::uint32_t& height) {
    record("GetClientRect", "");
    const auto it = client_sizes.find(window);
    // A window without a registered size counts as a failed query, and the outputs keep their old
    // values.
    if (it == client_sizes.end()) {
        return false;
    }
    width = it->second.first;
    height = it->second.second;
    return true;
}

// Shares its call name with create_device. A planned failure meant for this probe alone needs the
// detail part "null output", because "11_0" matches both.
HResult FakeDx12Api::adapter_supports_device(Dx12Adapter adapter) {
    const HResult hr = record("D3D12CreateDevice", "11_0 null output");
    if (hr_failed(hr)) {
        return hr;
    }
    return adapters.at(object(adapter.value)->descriptor_count).device_result;
}

HResult FakeDx12Api::create_device(Dx12Adapter adapter, Dx12Device& out) {
    HResult hr = record("D3D12CreateDevice", "11_0");
    // There are two ways to fail: a planned failure comes first, and otherwise the adapter's own
    // device_result decides. The second lets one adapter refuse while the next accepts.
    if (!hr_failed(hr)) {
        hr = adapters.at(object(adapter.value)->descriptor_count).device_result;
    }
    if (!hr_failed(hr)) {
        out.value = make(Kind::Device, "device");
    }
    return hr;
}

HResult FakeDx12Api::check_format_support(Dx12Device, std::uint32_t format, std::uint32_t& support1) {
    const HResult hr = record("CheckFeatureSupport(FORMAT_SUPPORT)", "format=" + std::to_string(format));
    // Formats are taken to support depth unless listed as exceptions. The output is filled in even
    // when the call itself is made to fail.
    const bool without = std::find(formats_without_depth_support.begin(), formats_without_depth_support.end(),
                                   format) != formats_without_depth_support.end();
    support1 = without ? 0u : dx12_format_support1_depth_stencil;
    return hr;
}

HResult FakeDx12Api::check_multisample_quality_levels(Dx12Device, std::uint32_t format, std::uint32_t samples,
                                                      std::uint32_t& quality_levels) {
    const HResult hr = record("CheckFeatureSupport(MULTISAMPLE_QUALITY_LEVELS)",
                              "format=" + std::to_string(format) + " samples=" + std::to_string(samples));
    // Depth and colour have separate limits, so a sample count can pass for one and not the other.
    // With a colour limit of 4, a colour format reports one quality level at 4 samples and none at
    // 8.
    const bool depth = format == dxgi_format::d16_unorm || format == dxgi_format::d24_unorm_s8_uint ||
                       format == dxgi_format::d32_float;
    quality_levels = samples <= (depth ? max_depth_samples : max_color_samples) ? 1u : 0u;
    return hr;
}

// The answer comes from removed_reason alone; a planned failure for this name does not change it.
HResult FakeDx12Api::device_removed_reason(Dx12Device) {
    record("GetDeviceRemovedReason", "");
    return removed_reason;
}

HResult FakeDx12Api::create_command_queue(Dx12Device, Dx12Queue& out) {
    const HResult hr = record("CreateCommandQueue", "direct");
    if (!hr_failed(hr)) {
        out.value = make(Kind::Queue, "queue");
    }
    return hr;
}

HResult FakeDx12Api::create_command_allocator(Dx12Device, Dx12Allocator& out) {
    const HResult hr = record("CreateCommandAllocator", "direct");
    if (!hr_failed(hr)) {
        out.value = make(Kind::Allocator, "allocator");
    }
    return hr;
}

// The allocator is noted in the detail text but not tied to the list, so releasing it has no
// effect on the list object.
HResult FakeDx12Api::create_command_list(Dx12Device, Dx12Allocator allocator, Dx12CommandList& out) {
    const HResult hr = record("CreateCommandList", "allocator=#" + std::to_string(allocator.value));
    if (!hr_failed(hr)) {
        out.value = make(Kind::CommandList, "command list");
    }
    return hr;
}

HResult FakeDx12Api::reset_command_allocator(Dx12Allocator allocator) {
    return record("ID3D12CommandAllocator::Reset", "#" + std::to_string(allocator.value));
}

HResult FakeDx12Api::reset_command_list(Dx12CommandList list, Dx12Allocator allocator) {
    return record("ID3D12GraphicsCommandList::Reset",
                  "#" + std::to_string(list.value) + " allocator=#" + std::to_string(allocator.value));
}

HResult FakeDx12Api::close_command_list(Dx12CommandList list) { return record("Close", "#" + std::to_string(list.value)); }

// Nothing is carried out here. The list's commands were written down while it was being recorded,
// so this entry marks where the submission falls among them.
void FakeDx12Api::execute_command_list(Dx12Queue, Dx12CommandList list) {
    record("ExecuteCommandLists", "#" + std::to_string(list.value));
}

HResult FakeDx12Api::queue_signal(Dx12Queue, Dx12Fence fence, std::uint64_t value) {
    const HResult hr = record("Signal", std::to_string(value));
    if (!hr_failed(hr)) {
        Object& f = *object(fence.value);
        // With fences_complete set the GPU appears to finish at once. Otherwise the completed
        // value stays behind the signalled one, and a caller has to go through the event and
        // wait_event to move it.
        f.fence_signalled = value;
        if (fences_complete) {
            f.fence_completed = value;
        }
    }
    return hr;
}

HResult FakeDx12Api::create_fence(Dx12Device, std::uint64_t initial_value, Dx12Fence& out) {
    const HResult hr = record("CreateFence", std::to_string(initial_value));
    if (!hr_failed(hr)) {
        out.value = make(Kind::Fence, "fence");
        // A new fence counts as having reached its initial value, so a wait for that value or a
        // lower one has nothing to wait for.
        object(out.value)->fence_completed = initial_value;
    }
    return hr;
}

std::uint64_t FakeDx12Api::fence_completed_value(Dx12Fence fence) {
    record("GetCompletedValue", "");
    return object(fence.value)->fence_completed;
}

HResult FakeDx12Api::fence_set_event_on_completion(Dx12Fence fence, std::uint64_t value, Dx12Event event) {
    const HResult hr = record("SetEventOnCompletion", std::to_string(value));
    if (!hr_failed(hr)) {
        // The event remembers which fence and value it was armed for, because wait_event is given
        // nothing but the event. Arming it again replaces the earlier pair.
        Object& e = *object(event.value);
        e.event_value = value;
        e.event_fence = fence.value;
    }
    return hr;
}

Dx12Event FakeDx12Api::create_event() {
    Dx12Event e;
    // On a planned failure the returned handle keeps its default value and no object is made.
    if (!hr_failed(record("CreateEventW", "auto-reset"))) {
        e.value = make(Kind::Event, "event");
    }
    return e;
}

// Removes the event at once, whatever its reference count, and like release it cannot be made to
// fail.
void FakeDx12Api::close_event(Dx12Event event) {
    calls.push_back(Call{"CloseHandle", "#" + std::to_string(event.value)});
    objects_.erase(event.value);
}

std::uint32_t FakeDx12Api::wait_event(Dx12Event event, std::uint32_t milliseconds) {
    record("WaitForSingleObject", std::to_string(milliseconds));
    // A result of 0 is the Windows code for a signalled object, so the fence is brought up to the
    // awaited value. Any other result, such as a timeout, leaves the fence unfinished.
    if (wait_result == 0) {
        Object& e = *object(event.value);
        if (Object* f = object(e.event_fence)) {
            // The max keeps the fence from going backwards: with 7 already completed, a wait armed
            // for 5 leaves it at 7.
            f->fence_completed = std::max(f->fence_completed, e.event_value);
        }
    }
    return wait_result;
}

HResult FakeDx12Api::create_committed_resource(Dx12Device, Dx12HeapType heap, const Dx12ResourceDesc& desc,
                                               std::uint32_t initial_state, const Dx12ClearValue* clear,
                                               Dx12Resource& out) {
    // One text serves for the call, for picking out a planned failure by heap type or size, and as
    // the object's own detail, which Map and Unmap record later.
    std::string detail = std::string(heap_name(heap)) + " " + desc_text(desc) + " state=" + hex(initial_state);
    if (clear) {
        detail += " clear";
    }
    const HResult hr = record("CreateCommittedResource", detail);
    if (!hr_failed(hr)) {
        out.value = make(Kind::Resource, detail);
        Object& o = *object(out.value);
        o.desc = desc;
        o.heap_type = heap;
        o.initial_state = initial_state;
        // Kept apart from the value, because a clear value of zeros and no clear value at all are
        // different requests.
        o.has_clear = clear != nullptr;
        if (clear) {
            o.clear = *clear;
        }
    }
    return hr;
}

HResult FakeDx12Api::create_heap(Dx12Device, std::uint64_t bytes, std::uint64_t alignment, Dx12HeapType type,
                                 std::uint32_t flags, Dx12Heap& out) {
    const std::string detail = std::string(heap_name(type)) + " " + std::to_string(bytes) + " alignment=" +
                               std::to_string(alignment) + " flags=" + hex(flags);
    const HResult hr = record("CreateHeap", detail);
    if (!hr_failed(hr)) {
        out.value = make(Kind::Heap, detail);
    }
    return hr;
}

HResult FakeDx12Api::create_placed_resource(Dx12Device, Dx12Heap heap, std::uint64_t offset,
                                            const Dx12ResourceDesc& desc, std::uint32_t initial_state,
                                            Dx12Resource& out) {
    // The heap id and offset go into the text so that placements can be compared. They are not
    // checked against the heap's size or against other resources.
    const std::string detail = "heap=#" + std::to_string(heap.value) + " offset=" + hex(offset) + " " +
                               desc_text(desc) + " state=" + hex(initial_state);
    const HResult hr = record("CreatePlacedResource", detail);
    if (!hr_failed(hr)) {
        out.value = make(Kind::Resource, detail);
        Object& o = *object(out.value);
        o.desc = desc;
        o.initial_state = initial_state;
    }
    return hr;
}

// Estimates a size from 4 bytes per pixel and sample over the mip levels. A single-level 64x64
// texture has 16384 bytes: asked for with 4096 alignment it stays 16384, otherwise it is rounded
// up to 65536.
Dx12AllocationInfo FakeDx12Api::resource_allocation_info(Dx12Device, const Dx12ResourceDesc& desc) {
    record("GetResourceAllocationInfo", desc_text(desc) + " alignment=" + std::to_string(desc.alignment));
    std::uint64_t bytes = 0;
    std::uint64_t w = desc.width;
    std::uint64_t h = desc.height;
    for (std::uint32_t i = 0; i < std::max<std::uint32_t>(1, desc.mip_levels); ++i) {
        bytes += w * h * 4 * std::max(1u, desc.sample_count);
        w = std::max<std::uint64_t>(1, w / 2);
        h = std::max<std::uint64_t>(1, h / 2);
    }
    // The largest 64-bit value is how Direct3D reports a description it cannot place. This lets
    // the caller's fallback from small to normal alignment be exercised.
    if (refuse_small_alignment && desc.alignment == 4096) {
        return Dx12AllocationInfo{UINT64_MAX, 0};
    }
    // Small alignment is granted only when it was asked for and the estimate fits in 64 KB; a
    // larger texture gets 64 KB alignment despite the request.
    const std::uint64_t alignment = desc.alignment == 4096 && bytes <= 0x10000 ? 4096 : 0x10000;
    // A fixed size replaces the estimate and is not rounded, so tests can choose how full a heap
    // becomes.
    if (allocation_size != 0) {
        return Dx12AllocationInfo{allocation_size, alignment};
    }
    return Dx12AllocationInfo{align_up(std::max<std::uint64_t>(bytes, 1), alignment), alignment};
}

// Lays out mip levels by Direct3D's rules, assuming 4 bytes per pixel: offsets at multiples of 512
// and row pitches at multiples of 256. For 100x50 with two levels, level 0 has a pitch of 512 and
// 25600 bytes, so level 1 starts at 25600 with a pitch of 256.
void FakeDx12Api::copyable_footprints(Dx12Device, const Dx12ResourceDesc& desc, std::uint32_t first,
                                      std::uint32_t count, std::uint64_t base_offset, Dx12CopyableFootprints& out) {
    record("GetCopyableFootprints", desc_text(desc));
    out = Dx12CopyableFootprints{};
    std::uint64_t offset = base_offset;
    for (std::uint32_t i = first; i < first + count; ++i) {
        // Halving stops at 1, so the narrow side of a long texture does not shrink to 0.
        const std::uint32_t w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(desc.width >> i));
        const std::uint32_t h = std::max<std::uint32_t>(1, desc.height >> i);
        offset = align_up(offset, 512);
        Dx12Footprint f;
        f.offset = offset;
        f.format = desc.format;
        f.width = w;
        f.height = h;
        f.row_pitch = static_cast<std::uint32_t>(align_up(std::uint64_t{w} * 4, 256));
        out.layouts.push_back(f);
        out.row_counts.push_back(h);
        out.row_sizes.push_back(std::uint64_t{w} * 4);
        // Overwritten at each level, so the last one stands. Its final row counts without padding:
        // in the 100x50 example 25600 + 256 * 24 + 200 = 31944.
        out.total_bytes = offset - base_offset + std::uint64_t{f.row_pitch} * (h - 1) + std::uint64_t{w} * 4;
        offset += std::uint64_t{f.row_pitch} * h;
    }
}

HResult FakeDx12Api::map(Dx12Resource resource, void*& out) {
    Object* o = object(resource.value);
    // The resource's own detail is recorded, so a planned failure can aim at one buffer through
    // its size or heap type.
    const HResult hr = record("Map", o ? o->detail : std::string());
    if (hr_failed(hr)) {
        return hr;
    }
    if (!o->memory) {
        // The width is a buffer's size in bytes. The memory is left uninitialised, so a reader
        // must not expect zeros where nothing was written; later maps give the same block again.
        o->memory.reset(new std::uint8_t[static_cast<std::size_t>(std::max<std::uint64_t>(1, o->desc.width))]);
    }
    ++o->mapped;
    out = o->memory.get();
    return hr_ok;
}

void FakeDx12Api::unmap(Dx12Resource resource) {
    Object* o = object(resource.value);
    record("Unmap", o ? o->detail : std::string());
    // The count does not go below 0, so a surplus unmap is recorded but does no harm to a later
    // map.
    if (o && o->mapped > 0) {
        --o->mapped;
    }
}

HResult FakeDx12Api::map_for_read(Dx12Resource resource, std::uint64_t read_bytes, void*& out) {
    Object* o = object(resource.value);
    // Goes by the same call name as map, with the read range added to the detail so that the two
    // can be told apart.
    const HResult hr = record("Map", (o ? o->detail : std::string()) + " read=0-" + std::to_string(read_bytes));
    if (hr_failed(hr)) {
        return hr;
    }
    if (!o->memory) {
        // Zero-filled, unlike in map, because here the caller reads first: no copy is carried out,
        // so a readback sees zeros unless a test has written into the memory.
        o->memory.reset(new std::uint8_t[static_cast<std::size_t>(std::max<std::uint64_t>(1, o->desc.width))]());
    }
    ++o->mapped;
    out = o->memory.get();
    return hr_ok;
}

void FakeDx12Api::unmap_after_read(Dx12Resource resource) {
    Object* o = object(resource.value);
    // The added words stand for the empty written range that tells Direct3D the CPU changed
    // nothing.
    record("Unmap", (o ? o->detail : std::string()) + " written=none");
    if (o && o->mapped > 0) {
        --o->mapped;
    }
}

std::uint64_t FakeDx12Api::resource_gpu_address(Dx12Resource resource) {
    // Gives each resource its own 4 GB of addresses, so a recorded address shows both resource and
    // offset: id 5 at offset 0x100 reads 0x500000100.
    return static_cast<std::uint64_t>(resource.value) << 32;
}

HResult FakeDx12Api::create_descriptor_heap(Dx12Device, Dx12DescriptorKind kind, std::uint32_t count,
                                            bool shader_visible, Dx12DescriptorHeap& out) {
    const std::string detail = std::string(descriptor_name(kind)) + " " + std::to_string(count) +
                               (shader_visible ? " shader-visible" : "");
    const HResult hr = record("CreateDescriptorHeap", detail);
    if (!hr_failed(hr)) {
        out.value = make(Kind::DescriptorHeap, detail);
        Object& o = *object(out.value);
        // Stored for inspection; the views and samplers created in the heap are only recorded and
        // do not mark slots as used.
        o.descriptor_kind = kind;
        o.descriptor_count = count;
        o.shader_visible = shader_visible;
    }
    return hr;
}

// The four kinds differ in size, so a slot address worked out with the wrong kind's increment
// shows up in the recorded calls.
std::uint32_t FakeDx12Api::descriptor_increment(Dx12Device, Dx12DescriptorKind kind) {
    switch (kind) {
    case Dx12DescriptorKind::CbvSrvUav: return 64;
    case Dx12DescriptorKind::Sampler: return 32;
    case Dx12DescriptorKind::Rtv: return 16;
    case Dx12DescriptorKind::Dsv: return 8;
    }
    return 0;
}

Dx12CpuDescriptor FakeDx12Api::descriptor_heap_cpu_start(Dx12DescriptorHeap heap) {
    // Heaps lie 16 MB apart, which keeps their slots from overlapping. In heap 3, slot 2 of an srv
    // heap is 0x3000000 + 2 * 64 = 0x3000080.
    return Dx12CpuDescriptor{heap.value << 24};
}

Dx12GpuDescriptor FakeDx12Api::descriptor_heap_gpu_start(Dx12DescriptorHeap heap) {
    // Shifted further than the CPU start, so that a CPU address passed where a GPU one belongs is
    // easy to see: the same slot reads 0x30000000080 here.
    return Dx12GpuDescriptor{static_cast<std::uint64_t>(heap.value) << 40};
}

void FakeDx12Api::create_shader_resource_view(Dx12Device, Dx12Resource resource, const Dx12SrvDesc& desc,
                                              Dx12CpuDescriptor at) {
    record("CreateShaderResourceView", "#" + std::to_string(resource.value) + " format=" +
                                           std::to_string(desc.format) + " levels=" +
                                           std::to_string(desc.mip_levels) + " at=" + hex(at.ptr));
}

void FakeDx12Api::create_render_target_view(Dx12Device, Dx12Resource resource, Dx12CpuDescriptor at) {
    record("CreateRenderTargetView", "#" + std::to_string(resource.value) + " at=" + hex(at.ptr));
}

void FakeDx12Api::create_depth_stencil_view(Dx12Device, Dx12Resource resource, std::uint32_t format,
                                            bool multisampled, Dx12CpuDescriptor at) {
    // The view's dimension is spelled out because a multisampled depth buffer needs a different
    // one, and a mismatch would otherwise go unseen.
    record("CreateDepthStencilView", "#" + std::to_string(resource.value) + " format=" + std::to_string(format) +
                                         (multisampled ? " texture2dms" : " texture2d") + " at=" + hex(at.ptr));
}

void FakeDx12Api::create_sampler(Dx12Device, const Dx12SamplerDesc& desc, Dx12CpuDescriptor at) {
    record("CreateSampler", "filter=" + hex(desc.filter) + " address=" + std::to_string(desc.address_u) + "," +
                                std::to_string(desc.address_v) + "," + std::to_string(desc.address_w) +
                                " at=" + hex(at.ptr));
}

HResult FakeDx12Api::compile_shader(std::string_view source, const char* source_name, const char* entry_point,
                                    const char* profile, std::uint32_t flags1, std::uint32_t, Dx12Blob& code,
                                    std::string& errors) {
    // Cleared first, so that text found afterwards belongs to this call; it is filled in only by a
    // planned failure that carries some.
    errors.clear();
    const HResult hr = record("D3DCompile", std::string(source_name) + " " + entry_point + " " + profile +
                                                " flags=" + hex(flags1) + " bytes=" + std::to_string(source.size()),
                              &errors);
    if (!hr_failed(hr)) {
        code.value = make(Kind::Blob, std::string("shader ") + entry_point);
        const std::string_view entry(entry_point);
        // The entry point's name stands in for bytecode, which lets a test tell from a blob's
        // bytes which shader it came from. The source is not examined beyond its size.
        object(code.value)->bytes.assign(entry.begin(), entry.end());
    }
    return hr;
}

std::span<const std::uint8_t> FakeDx12Api::blob_bytes(Dx12Blob blob) {
    const Object* o = object(blob.value);
    // An unknown blob gives an empty span. The bytes belong to the blob, so the span must not be
    // used after its release.
    return o ? std::span<const std::uint8_t>(o->bytes) : std::span<const std::uint8_t>();
}

HResult FakeDx12Api::serialize_root_signature(const Dx12RootSignatureDesc& desc, Dx12Blob& out,
                                              std::string& errors) {
    errors.clear();
    std::string detail = "flags=" + hex(desc.flags);
    for (const Dx12RootParameter& p : desc.parameters) {
        // Parameters are written in order, since their position is the index the root calls use.
        // An srv table at register 0 with visibility 5 reads srv:t0/vis5, and 40 constants at
        // register 0 with visibility 1 read constants40:b0/vis1.
        detail += p.kind == Dx12RootParameter::Kind::SrvTable       ? " srv:t"
                  : p.kind == Dx12RootParameter::Kind::SamplerTable ? " sampler:s"
                                                                    : " constants" + std::to_string(p.constant_count) + ":b";
        detail += std::to_string(p.shader_register) + "/vis" + std::to_string(p.visibility);
    }
    const HResult hr = record("D3D12SerializeRootSignature", detail, &errors);
    if (!hr_failed(hr)) {
        out.value = make(Kind::Blob, "root signature blob");
        // The description itself becomes the blob's content, so the layout can be checked from the
        // blob as well as from the call.
        object(out.value)->bytes.assign(detail.begin(), detail.end());
    }
    return hr;
}

HResult FakeDx12Api::create_root_signature(Dx12Device, Dx12Blob, Dx12RootSignature& out) {
    const HResult hr = record("CreateRootSignature", "node=0");
    if (!hr_failed(hr)) {
        out.value = make(Kind::RootSignature, "root signature");
    }
    return hr;
}

HResult FakeDx12Api::create_graphics_pipeline(Dx12Device, const Dx12PipelineDesc& desc, Dx12Pipeline& out) {
    // Names the settings in which pipelines are likely to differ. Shaders appear by blob id, so
    // sharing one compiled shader between pipelines shows as the same number.
    std::string detail = "vs=#" + std::to_string(desc.vertex_shader.value) + " ps=#" +
                         std::to_string(desc.pixel_shader.value) + " inputs=" +
                         std::to_string(desc.input_layout.size()) + " blend=" + (desc.blend.enable ? "on" : "off") +
                         " depth=" + (desc.depth_enable ? "on" : "off") + " rtv=" + std::to_string(desc.rtv_format) +
                         " dsv=" + std::to_string(desc.dsv_format) + " samples=" + std::to_string(desc.sample_count);
    const HResult hr = record("CreateGraphicsPipelineState", detail);
    if (!hr_failed(hr)) {
        out.value = make(Kind::Pipeline, detail);
    }
    return hr;
}

void FakeDx12Api::resource_barriers(Dx12CommandList, std::span<const Dx12Transition> transitions) {
    // One entry is written for each transition, so a single call with three of them counts as
    // three. The before states are not compared with what the resource was last in.
    for (const Dx12Transition& t : transitions) {
        record("ResourceBarrier", "#" + std::to_string(t.resource.value) + " " + hex(t.before) + "->" + hex(t.after));
    }
}

void FakeDx12Api::resolve_subresource(Dx12CommandList, Dx12Resource dest, std::uint32_t dest_subresource,
                                      Dx12Resource source, std::uint32_t source_subresource, std::uint32_t format) {
    record("ResolveSubresource", "#" + std::to_string(dest.value) + ":" + std::to_string(dest_subresource) + " <- #" +
                                     std::to_string(source.value) + ":" + std::to_string(source_subresource) +
                                     " format=" + std::to_string(format));
}

void FakeDx12Api::copy_resource(Dx12CommandList, Dx12Resource dest, Dx12Resource source) {
    record("CopyResource", "#" + std::to_string(dest.value) + " <- #" + std::to_string(source.value));
}

void FakeDx12Api::copy_buffer_region(Dx12CommandList, Dx12Resource dest, std::uint64_t dest_offset,
                                     Dx12Resource source, std::uint64_t source_offset, std::uint64_t bytes) {
    record("CopyBufferRegion", "#" + std::to_string(dest.value) + "+" + std::to_string(dest_offset) + " <- #" +
                                   std::to_string(source.value) + "+" + std::to_string(source_offset) + " " +
                                   std::to_string(bytes));
}

void FakeDx12Api::copy_buffer_to_texture(Dx12CommandList, Dx12Resource texture, std::uint32_t subresource,
                                         Dx12Resource buffer, const Dx12Footprint& f) {
    // Both copy directions use this name, as they do in Direct3D. A plus sign marks the buffer's
    // offset and a colon the texture's subresource, and the destination stands left of the arrow.
    record("CopyTextureRegion", "#" + std::to_string(texture.value) + ":" + std::to_string(subresource) + " <- #" +
                                    std::to_string(buffer.value) + "+" + std::to_string(f.offset) + " " +
                                    std::to_string(f.width) + "x" + std::to_string(f.height) + " pitch=" +
                                    std::to_string(f.row_pitch));
}

void FakeDx12Api::copy_texture_to_buffer(Dx12CommandList, Dx12Resource buffer, const Dx12Footprint& f,
                                         Dx12Resource texture, std::uint32_t subresource) {
    record("CopyTextureRegion", "#" + std::to_string(buffer.value) + "+" + std::to_string(f.offset) + " " +
                                    std::to_string(f.width) + "x" + std::to_string(f.height) + " pitch=" +
                                    std::to_string(f.row_pitch) + " <- #" + std::to_string(texture.value) + ":" +
                                    std::to_string(subresource));
}

void FakeDx12Api::set_render_target(Dx12CommandList, Dx12CpuDescriptor rtv, const Dx12CpuDescriptor* depth) {
    // A null depth pointer is a valid request for drawing without a depth buffer, and the text
    // says so.
    record("OMSetRenderTargets", "rtv=" + hex(rtv.ptr) + (depth ? " dsv=" + hex(depth->ptr) : std::string(" no depth")));
}

void FakeDx12Api::clear_render_target(Dx12CommandList, Dx12CpuDescriptor rtv, const float color[4]) {
    char buffer[96];
    // The %g form drops trailing zeros, so opaque black reads (0, 0, 0, 1).
    std::snprintf(buffer, sizeof buffer, " (%g, %g, %g, %g)", color[0], color[1], color[2], color[3]);
    record("ClearRenderTargetView", "rtv=" + hex(rtv.ptr) + buffer);
}

void FakeDx12Api::clear_depth(Dx12CommandList, Dx12CpuDescriptor dsv, float depth) {
    char buffer[64];
    // The word only records that the stencil part is left alone.
    std::snprintf(buffer, sizeof buffer, " depth=%g only", depth);
    record("ClearDepthStencilView", "dsv=" + hex(dsv.ptr) + buffer);
}

void FakeDx12Api::set_viewport(Dx12CommandList, const Dx12Viewport& v) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%g %g %g %g %g %g", v.x, v.y, v.width, v.height, v.min_depth, v.max_depth);
    record("RSSetViewports", buffer);
}

void FakeDx12Api::set_scissor(Dx12CommandList, const Dx12Rect& r) {
    record("RSSetScissorRects", std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) +
                                    " " + std::to_string(r.bottom));
}

void FakeDx12Api::set_pipeline(Dx12CommandList, Dx12Pipeline pipeline) {
    record("SetPipelineState", "#" + std::to_string(pipeline.value));
}

void FakeDx12Api::set_graphics_root_signature(Dx12CommandList, Dx12RootSignature root_signature) {
    record("SetGraphicsRootSignature", "#" + std::to_string(root_signature.value));
}

void FakeDx12Api::set_descriptor_heaps(Dx12CommandList, Dx12DescriptorHeap srv, Dx12DescriptorHeap sampler) {
    record("SetDescriptorHeaps", "#" + std::to_string(srv.value) + " #" + std::to_string(sampler.value));
}

void FakeDx12Api::set_root_descriptor_table(Dx12CommandList, std::uint32_t parameter, Dx12GpuDescriptor table) {
    record("SetGraphicsRootDescriptorTable", std::to_string(parameter) + " " + hex(table.ptr));
}

void FakeDx12Api::set_root_constants(Dx12CommandList, std::uint32_t parameter, std::span<const std::uint32_t> values) {
    std::string detail = std::to_string(parameter) + " count=" + std::to_string(values.size());
    // Values are written as raw words because floats and integers are mixed: a float of 1.0
    // appears as 0x3F800000.
    for (const std::uint32_t v : values) {
        detail += " " + hex(v);
    }
    record("SetGraphicsRoot32BitConstants", detail);
}

void FakeDx12Api::set_primitive_topology(Dx12CommandList, std::uint32_t topology) {
    record("IASetPrimitiveTopology", std::to_string(topology));
}

void FakeDx12Api::set_blend_factor(Dx12CommandList, const float factor[4]) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%g %g %g %g", factor[0], factor[1], factor[2], factor[3]);
    record("OMSetBlendFactor", buffer);
}

void FakeDx12Api::set_vertex_buffer(Dx12CommandList, std::uint64_t gpu_address, std::uint32_t bytes,
                                    std::uint32_t stride) {
    // The address holds the resource id in its upper half, so the text shows which buffer is bound
    // and where the view begins.
    record("IASetVertexBuffers", hex(gpu_address) + " " + std::to_string(bytes) + " stride=" + std::to_string(stride));
}

void FakeDx12Api::set_index_buffer(Dx12CommandList, std::uint64_t gpu_address, std::uint32_t bytes,
                                   std::uint32_t format) {
    record("IASetIndexBuffer", hex(gpu_address) + " " + std::to_string(bytes) + " format=" + std::to_string(format));
}

void FakeDx12Api::draw_instanced(Dx12CommandList, std::uint32_t vertices, std::uint32_t first_vertex) {
    record("DrawInstanced", std::to_string(vertices) + " first=" + std::to_string(first_vertex));
}

void FakeDx12Api::draw_indexed_instanced(Dx12CommandList, std::uint32_t indices, std::uint32_t first_index,
                                         std::int32_t base_vertex) {
    // The base is signed and is added to each index by the GPU, while first counts indices from
    // the start of the bound index view.
    record("DrawIndexedInstanced", std::to_string(indices) + " first=" + std::to_string(first_index) + " base=" +
                                       std::to_string(base_vertex));
}

} // namespace mox
