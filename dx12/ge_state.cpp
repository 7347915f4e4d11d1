/*
 * Makes the renderer's single state object on first use and tears it down again. The release waits
 * for the GPU, unmaps buffers, drops the references and then puts counters back to their starting
 * values. The destructor runs the same release, so it has to cope with objects that were never
 * made or are already gone.
 */
#include "dx12/ge_state.h"

#include "dx12/ge_device.h"

namespace mox {

Dx12GeState::Dx12GeState() {
    framebuffer_targets.reserve(64);
    pipelines.reserve(512);
    samplers.reserve(64);
    pending_uploads.reserve(256);
    free_srv_slots.reserve(1024);
    srv_releases.reserve(256);
}

// The release reaches this object through dx12_ge_state; its members are still alive while the
// destructor body runs.
Dx12GeState::~Dx12GeState() { release_dx12_objects(); }

Dx12GeState& dx12_ge_state() {
    static Dx12GeState state;
    return state;
}

namespace {

// Nulls the mapping in every case, so a second release does not unmap again.
void unmap_buffer(Dx12ResourceRef& buffer, void*& mapping) {
    if (buffer && mapping) {
        dx12_device_api().unmap(buffer.get());
    }
    mapping = nullptr;
}

// Drops the texture alone; the two mapped buffers are unmapped and reset by the caller.
void release_overlay(Dx12OverlaySet& set) {
    set.texture.reset();
    set.texture_state = dx12_state::copy_dest;
    set.srv_slot = 0;
}

} // namespace

void release_dx12_objects() {
    Dx12GeState& s = dx12_ge_state();
    // Resources must not go while the GPU still uses them. Without a queue and fence there is
    // nothing to wait on, and a failed wait does not stop the release.
    if (s.queue && s.fence) {
        std::string ignored;
        wait_ge_fence(ignored);
    }
    for (Dx12FrameSlot& slot : s.frame_slots) {
        // Unmapping needs the live buffer, so it comes before the resets below.
        unmap_buffer(slot.geometry_upload, slot.geometry_mapping);
        unmap_buffer(slot.texture_arena, slot.arena_mapping);
        unmap_buffer(slot.settings_overlay.upload, slot.settings_overlay.upload_mapping);
        unmap_buffer(slot.settings_overlay.vertices, slot.settings_overlay.vertex_mapping);
        unmap_buffer(slot.fps_overlay.upload, slot.fps_overlay.upload_mapping);
        unmap_buffer(slot.fps_overlay.vertices, slot.fps_overlay.vertex_mapping);
        slot.retired_resources.clear();
        slot.retired_placements.clear();
        release_overlay(slot.settings_overlay);
        release_overlay(slot.fps_overlay);
        slot.texture_arena.reset();
        slot.geometry_upload.reset();
        slot.settings_overlay.upload.reset();
        slot.settings_overlay.vertices.reset();
        slot.fps_overlay.upload.reset();
        slot.fps_overlay.vertices.reset();
        slot.allocator.reset();
        slot.arena_used = 0;
        // Zero makes a later wait on this slot return at once.
        slot.fence_value = 0;
    }

    for (Dx12ResourceRef& buffer : s.back_buffers) {
        buffer.reset();
    }
    s.swap_chain.reset();
    s.swap_rtv_heap.reset();
    s.swap_rtv_increment = 0;
    s.swap_width = 0;
    s.swap_height = 0;
    s.idle_frames = 0;
    s.present_pso.reset();
    s.overlay_pso.reset();
    s.present_vertex_shader.reset();
    s.present_pixel_shader.reset();
    s.overlay_vertex_shader.reset();
    s.overlay_pixel_shader.reset();
    s.pipelines.clear();
    // A pointer to a cached entry would dangle once texture_cache is cleared.
    s.memo_entry = nullptr;
    s.memo_key = 0;
    s.texture_cache.clear();
    s.texture_pool.reset();
    s.pending_uploads.clear();
    s.free_srv_slots.clear();
    s.srv_releases.clear();
    s.samplers.clear();
    s.ge_vertex_shader.reset();
    s.ge_packed_vertex_shader.reset();
    s.ge_pixel_shader.reset();
    s.root_signature.reset();
    s.readback_buffer.reset();
    s.framebuffer_targets.clear();
    s.rtv_heap.reset();
    s.dsv_heap.reset();
    s.srv_heap.reset();
    s.sampler_heap.reset();
    s.texture_command_list.reset();
    s.texture_allocator.reset();
    s.command_list.reset();
    // The event is closed by hand, then emptied so that it is not closed twice.
    if (s.fence_event) {
        dx12_device_api().close_event(s.fence_event);
        s.fence_event = {};
    }
    s.fence.reset();
    s.queue.reset();
    s.device.reset();
    s.adapter.reset();
    s.factory.reset();

    s.readback_image.clear();
    s.next_rtv = 0;
    s.next_dsv = 0;
    // Slot 0 stays reserved in both heaps, so the next slot handed out is 1, while targets start
    // at 0.
    s.next_srv = 1;
    s.next_sampler = 1;
    s.frame_slot_index = 0;
    // Starting at 1 keeps the stamp different from the 0 in new targets and cache entries.
    s.frame_stamp = 1;
    s.cached_texture_bytes = 0;
    s.msaa_samples = 1;
    s.msaa_quality = 0;
    s.depth_format = dxgi_format::d32_float;
    s.depth_bits = 32;
    s.direct_present_active = 0;
    s.direct_presented_address = 0;
    s.tearing_supported = 0;
    s.present_window = nullptr;
    s.vertices.clear();
    s.packed_bytes.clear();
    s.indices.clear();
    s.batches.clear();
    // The status record, display and internal sizes and adapter name keep their values.
    s.backend_mode = 0;
}

} // namespace mox
