// Building the native device: factory, adapter, device, formats, queue, frame slots, command lists, fence, the
// pipelines' set-up and the texture pool.
#include "base/env_switch.h"
#include "dx12/ge_device.h"
#include "shell/config.h"
#include "shell/log_file.h"

#include <algorithm>
#include <bit>

namespace mox {

namespace {

// Brings up the whole native GE backend in one pass, with each stage leaning on what the stage
// before it stored in the shared Dx12GeState. Adapter choice feeds device creation; the device
// then answers the depth and sample-count queries and creates the queue, frame slots, command
// lists and fence. The helpers hand each created object to its owning reference as soon as it
// exists, then go on to the next call. Every failure puts text in error and returns false up the
// chain, and backend_mode becomes 1 only after all stages have passed.
bool failed(std::string& error, HResult hr, const char* what) {
    format_hresult_error(error, hr, what);
    return false;
}

bool find_adapter(Dx12DeviceApi& api, Dx12GeState& s, std::string& error) {
    for (std::uint32_t i = 0;; ++i) {
        Dx12Adapter adapter;
        const HResult hr = api.enum_adapter_by_gpu_preference(s.factory.get(), i, adapter);
        // Running out of adapters is the only way out of the loop without a choice; an adapter
        // that fails any test just moves the scan to the next index, so the first acceptable one
        // in preference order wins.
        if (hr == dxgi_error_not_found) {
            error = "No Direct3D 12-capable hardware adapter was found for the GE renderer";
            return false;
        }
        if (hr_failed(hr)) {
            continue;
        }
        // Wrapped before the checks, so that every continue below leaves the adapter to ref and
        // not to a bare handle.
        Dx12AdapterRef ref = Dx12AdapterRef::adopt(api, adapter);
        Dx12AdapterDesc desc;
        if (hr_failed(api.adapter_desc(adapter, desc)) || desc.software) {
            continue;
        }
        if (hr_failed(api.adapter_supports_device(adapter))) {
            continue;
        }
        // State is written only for an adapter that passed all the tests; a failed search leaves
        // s.adapter and s.adapter_name as they were.
        s.adapter = std::move(ref);
        s.adapter_name = desc.description_utf8.empty() ? "Direct3D 12 adapter" : desc.description_utf8;
        return true;
    }
}

void choose_depth_format(Dx12DeviceApi& api, Dx12GeState& s, std::uint32_t precision) {
    // Settings up to 16 pick D16, 17 to 24 pick D24S8 and larger ones D32. depth_bits holds the
    // setting itself, so 20 selects D24S8 while depth_bits stays 20.
    s.depth_bits = precision;
    s.depth_format = precision < 17   ? dxgi_format::d16_unorm
                     : precision < 25 ? dxgi_format::d24_unorm_s8_uint
                                      : dxgi_format::d32_float;
    std::uint32_t support1 = 0;
    const HResult hr = api.check_format_support(s.device.get(), s.depth_format, support1);
    // A failed query counts the same as a missing depth-stencil bit. The fallback changes the
    // format and depth_bits together, and later steps read both from s.
    if (hr_failed(hr) || (support1 & dx12_format_support1_depth_stencil) == 0) {
        s.depth_format = dxgi_format::d32_float;
        s.depth_bits = 32;
    }
}

void choose_sample_count(Dx12DeviceApi& api, Dx12GeState& s, std::uint32_t setting) {
    // Out-of-range settings are clamped, so 0 becomes 1 and 32 becomes 16. A value that is not a
    // power of two turns multisampling off: 6 becomes 1, not 4.
    std::uint32_t m = std::clamp<std::uint32_t>(setting, 1, 16);
    if (!std::has_single_bit(m)) {
        m = 1;
    }
    // Set before the search, so that falling out of the loop means one sample per pixel. Quality 0
    // fits any count accepted below, because a nonzero level count makes level 0 valid.
    s.msaa_samples = 1;
    s.msaa_quality = 0;
    // Halves until colour and depth both support the count, since the two are bound together and
    // must match: a setting of 8 tries 8, 4, then 2. It reads s.depth_format, so
    // choose_depth_format has to run first.
    for (; m >= 2; m /= 2) {
        std::uint32_t color_levels = 0;
        std::uint32_t depth_levels = 0;
        const HResult color = api.check_multisample_quality_levels(s.device.get(), dxgi_format::r8g8b8a8_unorm, m,
                                                                   color_levels);
        const HResult depth = api.check_multisample_quality_levels(s.device.get(), s.depth_format, m, depth_levels);
        if (!hr_failed(color) && !hr_failed(depth) && color_levels != 0 && depth_levels != 0) {
            s.msaa_samples = m;
            return;
        }
    }
}

// An upload buffer of the given size, in GENERIC_READ, mapped.
bool create_mapped_upload(Dx12DeviceApi& api, Dx12GeState& s, std::uint64_t bytes, Dx12ResourceRef& buffer,
                          void*& mapping, const char* create_what, const char* map_what, std::string& error) {
    Dx12Resource r;
    HResult hr = api.create_committed_resource(s.device.get(), Dx12HeapType::Upload, dx12_buffer_desc(bytes),
                                               dx12_state::generic_read, nullptr, r);
    if (hr_failed(hr)) {
        return failed(error, hr, create_what);
    }
    // Owned before mapping, so a failed Map leaves the resource with the caller's reference while
    // the caller's mapping stays unwritten.
    buffer = Dx12ResourceRef::adopt(api, r);
    void* p = nullptr;
    hr = api.map(r, p);
    if (hr_failed(hr) || p == nullptr) {
        // A Map that succeeded without giving a pointer is still treated as a failure, but it has
        // to be balanced by an unmap first.
        if (!hr_failed(hr)) {
            api.unmap(r);
        }
        return failed(error, hr, map_what);
    }
    mapping = p;
    return true;
}

bool create_frame_slot(Dx12DeviceApi& api, Dx12GeState& s, Dx12FrameSlot& slot, std::string& error) {
    Dx12Allocator allocator;
    HResult hr = api.create_command_allocator(s.device.get(), allocator);
    if (hr_failed(hr)) {
        return failed(error, hr, "CreateCommandAllocator(DX12 GE frame)");
    }
    slot.allocator = Dx12AllocatorRef::adopt(api, allocator);
    if (!create_mapped_upload(api, s, geometry_upload_bytes, slot.geometry_upload, slot.geometry_mapping,
                              "CreateCommittedResource(DX12 GE geometry upload)", "Map(DX12 GE geometry upload)",
                              error)) {
        return false;
    }
    // The arena exists only when the upload ring is on, so upload_ring_enabled must be settled
    // before any slot is created; otherwise arena_mapping is not filled in here.
    if (s.upload_ring_enabled != 0 &&
        !create_mapped_upload(api, s, texture_arena_bytes, slot.texture_arena, slot.arena_mapping,
                              "CreateCommittedResource(DX12 texture upload arena)", "Map(DX12 texture upload arena)",
                              error)) {
        return false;
    }
    slot.arena_used = 0;
    slot.retired_resources.reserve(128);
    return true;
}

// A direct command list on the allocator, closed at once.
bool create_closed_list(Dx12DeviceApi& api, Dx12GeState& s, Dx12Allocator allocator, Dx12CommandListRef& out,
                        const char* what, std::string& error) {
    Dx12CommandList list;
    HResult hr = api.create_command_list(s.device.get(), allocator, list);
    if (hr_failed(hr)) {
        return failed(error, hr, what);
    }
    out = Dx12CommandListRef::adopt(api, list);
    // Direct3D 12 creates a list in the recording state, and Reset is only legal on a closed one.
    // Closing here lets every later use begin with the same Reset.
    hr = api.close_command_list(list);
    if (hr_failed(hr)) {
        return failed(error, hr, what);
    }
    return true;
}

} // namespace

// Builds everything in dependency order and stops at the first failure. A false return leaves the
// objects made so far in the shared state and does not write backend_mode.
bool build_native_device(std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    const Config& config = get_config();

    const PixelSize size = display_output_size(config.Rendering.InternalResolution);
    // A zero dimension is raised to 1, because a texture of zero width or height cannot be
    // created.
    s.internal_width = std::max<std::uint32_t>(1, size.width);
    s.internal_height = std::max<std::uint32_t>(1, size.height);

    // Both switches are stored before the frame slots are built, since create_frame_slot reads
    // upload_ring_enabled.
    s.readback_enabled = orvix::env_default_on_unless_empty_or_leading_zero("ORVIX_DX12_GE_READBACK") ? 1 : 0;
    s.upload_ring_enabled =
        orvix::env_default_on_unless_leading_zero_or_off_word("ORVIX_DX12_TEXTURE_UPLOAD_RING") ? 1 : 0;

    // Dropped before the new factory is requested, so a failed creation leaves the state with no
    // factory instead of an old one.
    s.factory.reset();
    Dx12Factory factory;
    HResult hr = api.create_factory(factory);
    if (hr_failed(hr)) {
        return failed(error, hr, "CreateDXGIFactory2(DX12 GE)");
    }
    s.factory = Dx12FactoryRef::adopt(api, factory);

    if (!find_adapter(api, s, error)) {
        return false;
    }

    Dx12Device device;
    hr = api.create_device(s.adapter.get(), device);
    if (hr_failed(hr)) {
        return failed(error, hr, "D3D12CreateDevice(DX12 GE)");
    }
    s.device = Dx12DeviceRef::adopt(api, device);

    // The order matters: the sample-count search queries the depth format chosen here, including a
    // fallback to D32.
    choose_depth_format(api, s, config.Rendering.DepthPrecision);
    choose_sample_count(api, s, config.Rendering.MSAA);

    Dx12Queue queue;
    hr = api.create_command_queue(device, queue);
    if (hr_failed(hr)) {
        return failed(error, hr, "CreateCommandQueue(DX12 GE)");
    }
    s.queue = Dx12QueueRef::adopt(api, queue);

    for (Dx12FrameSlot& slot : s.frame_slots) {
        if (!create_frame_slot(api, s, slot, error)) {
            return false;
        }
    }

    // Creating a list needs some allocator, so slot 0 lends its own. Direct3D 12 lets a closed
    // list be reset onto a different allocator, so this does not tie the list to that slot.
    if (!create_closed_list(api, s, s.frame_slots[0].allocator.get(), s.command_list, "CreateCommandList(DX12 GE)",
                            error)) {
        return false;
    }
    // An allocator can back only one recording list at a time, so the texture list gets its own
    // and can record while the main list is open.
    Dx12Allocator texture_allocator;
    hr = api.create_command_allocator(device, texture_allocator);
    if (hr_failed(hr)) {
        return failed(error, hr, "CreateCommandAllocator(DX12 GE texture)");
    }
    s.texture_allocator = Dx12AllocatorRef::adopt(api, texture_allocator);
    if (!create_closed_list(api, s, texture_allocator, s.texture_command_list, "CreateCommandList(DX12 GE texture)",
                            error)) {
        return false;
    }

    Dx12Fence fence;
    // The fence starts at 0 and so already counts as having reached 0; only larger values can mark
    // work still to be completed.
    hr = api.create_fence(device, 0, fence);
    if (hr_failed(hr)) {
        return failed(error, hr, "CreateFence(DX12 GE)");
    }
    s.fence = Dx12FenceRef::adopt(api, fence);
    s.fence_event = api.create_event();
    if (!s.fence_event) {
        error = "CreateEventW failed for DX12 GE fence";
        return false;
    }

    // Short-circuits at the first step that fails, so error describes that step. Pipelines come
    // last because a Direct3D 12 pipeline is built from shader bytecode and a root signature.
    if (!compile_ge_shaders(error) || !create_root_signature(error) || !create_descriptor_heaps(error) ||
        !create_present_pipelines(error)) {
        return false;
    }

    // Sizes the frame staging up front, so the recorder's make_room reallocates only when a frame
    // outgrows it: 262144 vertices, 2621440 packed bytes and 524288 indices.
    s.vertices.reserve(0x40000);
    s.packed_bytes.reserve(0x280000);
    s.indices.reserve(0x80000);
    s.batches.reserve(4096);
    // The setting can only raise this reservation: 100 still reserves 256, while 2000 reserves
    // 2000.
    s.texture_cache.reserve(std::max<std::uint32_t>(256, config.Rendering.TextureCacheEntries));
    s.framebuffer_targets.reserve(64);
    s.pipelines.reserve(512);
    s.samplers.reserve(64);
    s.pending_uploads.reserve(256);
    s.free_srv_slots.reserve(1024);
    s.srv_releases.reserve(256);

    s.texture_pool = make_texture_pool(device);
    prewarm_texture_pool(s.texture_pool);

    // The draw submitters drop everything unless this is 1, so it is set only once the objects
    // they depend on exist.
    s.backend_mode = 1;
    s.status.active_backend = 1;
    s.status.readback_width = s.internal_width;
    s.status.readback_height = s.internal_height;
    s.status.status_text = "DirectX 12 native GE path: packed/lit 0x0115 GPU decode + native strips/indexing + "
                           "hardware culling + batch merge + PSP textures + widescreen HUD + direct swapchain";
    // Logs what was chosen, not what was asked for: a setting of 8 on a device that supports only
    // 4 shows msaa=4.
    append_log_line("dx12 ge initialized adapter=" + s.adapter_name + " target=" + std::to_string(s.internal_width) +
                    "x" + std::to_string(s.internal_height) + " msaa=" + std::to_string(s.msaa_samples) +
                    " depth=" + std::to_string(s.depth_bits));
    error.clear();
    return true;
}

} // namespace mox
