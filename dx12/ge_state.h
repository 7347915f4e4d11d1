#pragma once

// The one object that holds every Direct3D 12 resource of the renderer, and the records it is made of.

#include "dx12/device_api.h"
#include "dx12/ge_backend.h"
#include "dx12/srv_slots.h"
#include "ge/draw_constants.h"
#include "ge/draw_state_key.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace mox {

class Dx12TexturePool;
struct Dx12TexturePlacement;

// One vertex of the frame's vertex stream (stride 36), as the GE vertex shader reads it.
struct Dx12Vertex {
    float position[4] = {0, 0, 0, 1};
    std::uint32_t color = 0xFFFFFFFF; // RGBA8, red in the lowest byte
    float uv[2] = {0, 0};
    float fog = 1;
    float q = 1;
};
static_assert(sizeof(Dx12Vertex) == 36);

// One raw GE vertex of type 0x0115 as it lies in guest memory (stride 10).
inline constexpr std::uint32_t packed_vertex_0115_size = 10;

// One recorded draw call of the frame.
struct Dx12DrawBatch {
    GeDrawStateKey key;
    std::uint32_t vertex_start = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t index_start = 0;
    std::uint32_t index_count = 0;
    bool indexed = false;
    bool packed = false;
    std::uint32_t draw_count = 0;
    bool samples_target = false;
    std::uint32_t sampled_target_address = 0;
    bool hardware_transform = false;
    GeDrawConstants constants;
};

// The GPU render target of one guest framebuffer, at the internal size.
struct FramebufferTarget {
    std::uint32_t address = 0; // guest address & 0x1FFFF0
    std::uint32_t width = 0;   // guest pixels in use
    std::uint32_t height = 0;
    Dx12ResourceRef color;      // single-sample R8G8B8A8_UNORM, sampled and presented
    Dx12ResourceRef msaa_color; // only with 2 or more samples
    Dx12ResourceRef depth;
    Dx12ResourceRef snapshot; // copy of color for a draw that samples its own target
    std::uint32_t rtv_index = 0;
    std::uint32_t dsv_index = 0;
    std::uint32_t srv_index = 0;
    std::uint32_t snapshot_srv = 0;
    std::uint32_t color_state = dx12_state::pixel_shader_resource;
    std::uint32_t msaa_color_state = dx12_state::render_target;
    std::uint32_t snapshot_state = dx12_state::pixel_shader_resource;
    std::uint64_t last_clear_stamp = 0;
};

// One cached GE texture image.
struct TextureCacheEntry {
    GeDrawStateKey key;                              // its texture_hash is the reference for later checks
    Dx12ResourceRef resource;                        // R8G8B8A8_UNORM, created in COPY_DEST
    std::shared_ptr<Dx12TexturePlacement> placement; // null for a committed resource
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 1;
    std::uint32_t srv_slot = 0;
    std::uint32_t sampler_slot = 0;
    std::uint64_t content_hash = 0;
    std::uint64_t refresh_stamp = 0;
    std::uint64_t last_use_stamp = 0;
    std::vector<std::uint8_t> rgba; // the levels one after another, rows packed at width * 4 bytes
};

// The resources of one GPU overlay (fps label or settings panel) in one frame slot.
struct Dx12OverlaySet {
    Dx12ResourceRef upload;
    void* upload_mapping = nullptr;
    Dx12ResourceRef vertices;
    void* vertex_mapping = nullptr;
    Dx12ResourceRef texture;
    std::uint32_t texture_state = dx12_state::copy_dest;
    std::uint32_t srv_slot = 0;
};

inline constexpr std::uint64_t geometry_upload_bytes = 0x4000000;
inline constexpr std::uint64_t texture_arena_bytes = 0x2000000;

// One of the two sets of per-frame resources, used in turn.
struct Dx12FrameSlot {
    Dx12AllocatorRef allocator;
    Dx12ResourceRef geometry_upload; // 64 MiB upload buffer, GENERIC_READ, mapped for the whole run
    void* geometry_mapping = nullptr;
    Dx12ResourceRef texture_arena; // 32 MiB upload buffer, only with the upload ring on
    void* arena_mapping = nullptr;
    std::uint64_t arena_used = 0;
    Dx12OverlaySet settings_overlay;
    Dx12OverlaySet fps_overlay;
    std::uint64_t fence_value = 0; // signalled after the slot's last submission, 0 = never
    std::vector<Dx12ResourceRef> retired_resources;
    std::vector<std::shared_ptr<Dx12TexturePlacement>> retired_placements;
};

inline constexpr std::uint32_t rtv_heap_size = 256;
inline constexpr std::uint32_t dsv_heap_size = 256;
inline constexpr std::uint32_t srv_heap_size = 65536;
inline constexpr std::uint32_t sampler_heap_size = 128;

struct Dx12GeState {
    Dx12GeStatus status;
    std::uint8_t backend_mode = 0;

    std::uint32_t display_address = 0;
    std::uint32_t display_width = 480;
    std::uint32_t display_height = 272;

    std::uint32_t internal_width = 480;
    std::uint32_t internal_height = 272;

    std::uint32_t msaa_samples = 1;
    std::uint32_t msaa_quality = 0;

    std::uint32_t depth_format = dxgi_format::d32_float;
    std::uint32_t depth_bits = 32;

    std::vector<Dx12Vertex> vertices;
    std::vector<std::uint8_t> packed_bytes;
    std::vector<std::uint32_t> indices;
    std::vector<Dx12DrawBatch> batches;

    std::vector<std::uint8_t> readback_image;

    std::shared_ptr<Dx12TexturePool> texture_pool;

    Dx12FactoryRef factory;
    Dx12AdapterRef adapter;
    Dx12DeviceRef device;
    Dx12QueueRef queue;

    std::array<Dx12FrameSlot, 2> frame_slots;
    std::uint32_t frame_slot_index = 0;

    Dx12CommandListRef command_list;
    Dx12AllocatorRef texture_allocator;
    Dx12CommandListRef texture_command_list;

    Dx12DescriptorHeapRef rtv_heap;
    Dx12DescriptorHeapRef dsv_heap;
    Dx12DescriptorHeapRef srv_heap;
    Dx12DescriptorHeapRef sampler_heap;
    std::uint32_t rtv_increment = 0;
    std::uint32_t dsv_increment = 0;
    std::uint32_t srv_increment = 0;
    std::uint32_t sampler_increment = 0;
    std::uint32_t next_rtv = 0;
    std::uint32_t next_dsv = 0;
    std::uint32_t next_srv = 1;     // slot 0 holds the null texture view
    std::uint32_t next_sampler = 1; // slot 0 holds the default sampler

    std::unordered_map<std::uint32_t, FramebufferTarget> framebuffer_targets;

    Dx12ResourceRef readback_buffer;
    Dx12Footprint readback_footprint;
    std::uint32_t readback_rows = 0;
    std::uint64_t readback_row_bytes = 0;
    std::uint64_t readback_total_bytes = 0;

    Dx12FenceRef fence;
    Dx12Event fence_event;
    std::uint64_t next_fence_value = 1;

    Dx12RootSignatureRef root_signature;
    Dx12BlobRef ge_vertex_shader;
    Dx12BlobRef ge_packed_vertex_shader;
    Dx12BlobRef ge_pixel_shader;

    std::unordered_map<std::uint64_t, Dx12PipelineRef> pipelines;
    std::unordered_map<std::uint64_t, TextureCacheEntry> texture_cache;
    std::uint64_t memo_key = 0;
    TextureCacheEntry* memo_entry = nullptr;
    std::vector<std::uint64_t> pending_uploads;
    std::vector<std::uint32_t> free_srv_slots;
    std::vector<SrvRelease> srv_releases;
    std::unordered_map<std::uint64_t, std::uint32_t> samplers;

    std::uint64_t cached_texture_bytes = 0;

    std::uint64_t frame_stamp = 1;

    Dx12SwapChainRef swap_chain;
    Dx12DescriptorHeapRef swap_rtv_heap;
    std::uint32_t swap_rtv_increment = 0;
    std::array<Dx12ResourceRef, 2> back_buffers;
    std::uint32_t swap_width = 0;
    std::uint32_t swap_height = 0;
    Dx12PipelineRef present_pso;
    Dx12PipelineRef overlay_pso;
    Dx12BlobRef present_vertex_shader;
    Dx12BlobRef present_pixel_shader;
    Dx12BlobRef overlay_vertex_shader;
    Dx12BlobRef overlay_pixel_shader;
    std::uint8_t direct_present_active = 0;
    std::uint32_t direct_presented_address = 0;
    std::uint32_t idle_frames = 0;
    std::uint8_t tearing_supported = 0;
    Dx12Window present_window = nullptr;

    std::uint8_t readback_enabled = 0;
    std::uint8_t upload_ring_enabled = 1;

    std::string adapter_name;

    Dx12GeState();
    ~Dx12GeState();
    Dx12GeState(const Dx12GeState&) = delete;
    Dx12GeState& operator=(const Dx12GeState&) = delete;
};

// The process's one state, made on first use (with the reservations of its maps).
Dx12GeState& dx12_ge_state();

// Waits for the GPU and releases every Direct3D 12 object of the state; the state is inactive afterwards.
void release_dx12_objects();

// what + " failed (HRESULT=0x" + the code in upper-case hexadecimal + ")", then ": " and the system's text for the
// code without its trailing line breaks, when it has one.
void format_hresult_error(std::string& out, HResult hr, const char* what);

} // namespace mox
