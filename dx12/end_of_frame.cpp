// The end of a frame: the staged geometry copied into the frame slot's upload buffer, the pending textures uploaded,
// the recorded batches replayed in order into their targets with redundant state left out, then the display target
// presented into the swap chain or read back, and the fence signalled. One command list and one submission.
#include "dx12/draw_transform_rows.h"
#include "dx12/ge_device.h"
#include "dx12/ge_renderer.h"
#include "dx12/overlay_host.h"
#include "dx12/pipeline_cache.h"
#include "dx12/render_state.h"
#include "dx12/texture_cache.h"
#include "dx12/texture_upload.h"
#include "shell/log_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace mox {

namespace {

// Applied to a framebuffer address before the target lookup, so that addresses differing only in
// the masked bits share one target: 0x04088000 and 0x00088000 both become 0x088000.
constexpr std::uint32_t target_mask = 0x1FFFF0;
constexpr std::uint32_t topology_list = 4;
constexpr std::uint32_t topology_strip = 5;

void log_hresult(const char* tag, HResult hr, const char* what) {
    std::string text;
    format_hresult_error(text, hr, what);
    log_message(tag, text);
}

// Where the frame's streams lie in the slot's geometry buffer.
struct FrameGeometry {
    std::uint64_t gpu_address = 0;
    std::uint64_t vertex_bytes = 0;
    std::uint64_t packed_bytes = 0;
    std::uint64_t index_offset = 0;
    std::uint64_t index_bytes = 0;
};

// Rounds up to a multiple of 4: 13 gives 16, and 12 stays 12. The 32-bit indices need this
// alignment, while the packed bytes before them may end anywhere.
std::uint64_t align4(std::uint64_t v) { return (v + 3) & ~std::uint64_t{3}; }

// The state one batch leaves for the next within a frame; each piece is set on the list only when it changes.
class BatchReplay {
public:
    BatchReplay(Dx12DeviceApi& api, Dx12GeState& s, const FrameGeometry& g)
        : api_(api), s_(s), list_(s.command_list.get()), geometry_(g) {}

    void replay(const Dx12DrawBatch& b);

    FramebufferTarget* bound_target() const { return target_; }
    bool display_bound() const { return display_bound_; }
    std::uint32_t draw_calls() const { return draw_calls_; }

private:
    bool bind_target(const Dx12DrawBatch& b);
    void texture_slots(const Dx12DrawBatch& b, std::uint32_t& srv, std::uint32_t& sampler);

    Dx12DeviceApi& api_;
    Dx12GeState& s_;
    Dx12CommandList list_;
    FrameGeometry geometry_;

    FramebufferTarget* target_ = nullptr;
    std::uint32_t target_address_ = 0;
    bool display_bound_ = false;
    std::uint32_t topology_ = topology_list; // set frame-wide before the first batch
    // An empty optional compares unequal to a value, so the first batch sets this state whatever
    // it needs; the same holds for the optionals below.
    std::optional<bool> packed_view_;
    std::optional<std::uint64_t> pipeline_key_;
    Dx12Pipeline pipeline_;
    std::optional<std::uint32_t> srv_;
    std::optional<std::uint32_t> sampler_;
    std::optional<DrawTransformValues> vertex_constants_;
    std::optional<std::array<std::uint32_t, 5>> pixel_words_;
    std::optional<Dx12Rect> scissor_;
    std::optional<std::uint32_t> blend_factor_;
    std::uint32_t draw_calls_ = 0;
};

// Makes the batch's target current and records the clears that its first use needs. Answers false
// when the target is absent or lacks colour or depth; the earlier target then stays bound and
// remembered for the next batch.
bool BatchReplay::bind_target(const Dx12DrawBatch& b) {
    const std::uint32_t address = b.key.framebuffer_address & target_mask;
    FramebufferTarget* t =
        target_ != nullptr && address == target_address_ ? target_ : find_framebuffer_target(address);
    if (t == nullptr || !t->color || !t->depth) {
        return false;
    }
    if (t != target_) {
        if (target_ != nullptr) {
            prepare_target_for_sampling(*target_);
        }
        prepare_target_for_rendering(*t);
        const Dx12CpuDescriptor rtv = rtv_cpu_handle(t->rtv_index);
        const Dx12CpuDescriptor dsv = dsv_cpu_handle(t->dsv_index);
        api_.set_render_target(list_, rtv, &dsv);
        // The stamp has a target cleared at its first binding in a frame and not when the replay
        // returns to it. Depth is cleared then, but colour only for the display or a target not
        // cleared before, so an off-screen picture keeps its pixels between frames.
        if (t->last_clear_stamp != s_.frame_stamp) {
            if (t->last_clear_stamp == 0 || t->address == s_.display_address) {
                const float black[4] = {0, 0, 0, 1};
                api_.clear_render_target(list_, rtv, black);
            }
            api_.clear_depth(list_, dsv, 0.0f);
            t->last_clear_stamp = s_.frame_stamp;
        }
        target_ = t;
        target_address_ = address;
        srv_.reset();
        sampler_.reset();
    }
    if (t->address == s_.display_address) {
        display_bound_ = true;
    }
    return true;
}

// Finds the descriptor slots for the batch's texture. It compares the source with target_ and may
// prepare or snapshot a target, so it has to run after bind_target and before the draw.
void BatchReplay::texture_slots(const Dx12DrawBatch& b, std::uint32_t& srv, std::uint32_t& sampler) {
    // Slot 0 stands for no texture: replay passes on whether srv is 0 in the pixel state words.
    srv = 0;
    sampler = 0;
    if (!b.key.texture_enabled) {
        return;
    }
    if (b.samples_target) {
        if (FramebufferTarget* source = find_framebuffer_target(b.sampled_target_address);
            source != nullptr && source->color) {
            sampler = sampler_index_for_draw(b.key);
            // A resource cannot be render target and shader input in the same draw, so a batch
            // that samples its own target reads a snapshot.
            if (source == target_) {
                srv = snapshot_target_for_feedback(*source);
            } else {
                prepare_target_for_sampling(*source);
                srv = source->srv_index;
            }
            return;
        }
    }
    if (const TextureCacheEntry* e = find_cached_texture(dx12_texture_key_hash(b.key)); e != nullptr && e->resource) {
        srv = e->srv_slot;
        sampler = e->sampler_slot;
    }
}

// Records one batch, leaving out state the list already has. Remembered values are updated beside
// the calls that set them, so an early return still leaves them matching the list.
void BatchReplay::replay(const Dx12DrawBatch& b) {
    if (!bind_target(b)) {
        return;
    }

    const std::uint32_t topology =
        b.hardware_transform && b.constants.prim_type == 4 ? topology_strip : topology_list;
    if (topology != topology_) {
        api_.set_primitive_topology(list_, topology);
        topology_ = topology;
    }

    // Both vertex kinds share one buffer but differ in start and stride, so a change of kind binds
    // another view, and vertex_start counts from the start of that view.
    if (packed_view_ != b.packed) {
        if (b.packed) {
            api_.set_vertex_buffer(list_, geometry_.gpu_address + geometry_.vertex_bytes,
                                   static_cast<std::uint32_t>(geometry_.packed_bytes), packed_vertex_0115_size);
        } else {
            api_.set_vertex_buffer(list_, geometry_.gpu_address, static_cast<std::uint32_t>(geometry_.vertex_bytes),
                                   sizeof(Dx12Vertex));
        }
        packed_view_ = b.packed;
    }

    // Without culling the direction is passed as false too, so that a leftover direction flag does
    // not ask for a second pipeline.
    const bool cull = b.hardware_transform && b.constants.hw_cull;
    const std::uint64_t key =
        pipeline_key(pipeline_state_bits(b.key), b.packed, cull, cull && b.constants.cull_direction);
    Dx12Pipeline pipeline = pipeline_;
    if (!(pipeline_key_ == key && pipeline_)) {
        pipeline = dx12_pipeline_for_key(key);
        if (!pipeline) {
            return;
        }
        pipeline_key_ = key;
    }
    if (pipeline != pipeline_) {
        api_.set_pipeline(list_, pipeline);
        pipeline_ = pipeline;
    }

    std::uint32_t srv = 0;
    std::uint32_t sampler = 0;
    texture_slots(b, srv, sampler);
    if (srv_ != srv) {
        api_.set_root_descriptor_table(list_, 0, srv_gpu_handle(srv));
        srv_ = srv;
    }
    if (sampler_ != sampler) {
        api_.set_root_descriptor_table(list_, 1, sampler_gpu_handle(sampler));
        sampler_ = sampler;
    }

    // The values depend on the target's guest size as well, so the comparison is made on the
    // finished words and not on the batch's constants.
    const DrawTransformValues constants = draw_transform_values(b, target_->width, target_->height);
    if (vertex_constants_ != constants) {
        api_.set_root_constants(list_, 2, constants);
        vertex_constants_ = constants;
    }
    const std::array<std::uint32_t, 5> words = pixel_state_words(b.key, srv != 0 ? 1 : 0);
    if (pixel_words_ != words) {
        api_.set_root_constants(list_, 3, words);
        pixel_words_ = words;
    }

    const Dx12Rect rect =
        draw_scissor_rect(b.key, target_->width, target_->height, s_.internal_width, s_.internal_height);
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        return;
    }
    if (!scissor_ || scissor_->left != rect.left || scissor_->top != rect.top || scissor_->right != rect.right ||
        scissor_->bottom != rect.bottom) {
        api_.set_scissor(list_, rect);
        scissor_ = rect;
    }

    if (blend_kind(b.key) == BlendKind::BlendFactor) {
        // Red sits in the low byte: 0xFF8000 gives red 0, green 128/255 and blue 1. Other blend
        // kinds leave the factor alone, so the remembered colour still holds when this kind
        // returns.
        const std::uint32_t color = b.key.blend_fixed_a & 0xFFFFFF;
        if (blend_factor_ != color) {
            const float factor[4] = {static_cast<float>(color & 0xFF) / 255.0f,
                                     static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                                     static_cast<float>((color >> 16) & 0xFF) / 255.0f, 1.0f};
            api_.set_blend_factor(list_, factor);
            blend_factor_ = color;
        }
    }

    // Indices are relative to the batch's first vertex, which is passed here as the base;
    // index_start counts indices, not bytes.
    if (b.indexed) {
        api_.draw_indexed_instanced(list_, b.index_count, b.index_start, static_cast<std::int32_t>(b.vertex_start));
    } else {
        api_.draw_instanced(list_, b.vertex_count, b.vertex_start);
    }
    ++draw_calls_;
}

// Copies the frame's streams into the mapped geometry buffer: vertices, packed bytes behind them, indices at the
// next multiple of 4.
FrameGeometry copy_geometry(Dx12DeviceApi& api, Dx12GeState& s, Dx12FrameSlot& slot) {
    // The caller must have waited for the slot's fence and checked the total size before this
    // writes to the mapping. With 1002 bytes of vertices and packed data the indices begin at
    // 1004.
    FrameGeometry g;
    g.gpu_address = api.resource_gpu_address(slot.geometry_upload.get());
    g.vertex_bytes = s.vertices.size() * sizeof(Dx12Vertex);
    g.packed_bytes = s.packed_bytes.size();
    g.index_offset = align4(g.vertex_bytes + g.packed_bytes);
    g.index_bytes = s.indices.size() * sizeof(std::uint32_t);
    auto* out = static_cast<std::uint8_t*>(slot.geometry_mapping);
    if (g.vertex_bytes != 0) {
        std::memcpy(out, s.vertices.data(), g.vertex_bytes);
    }
    if (g.packed_bytes != 0) {
        std::memcpy(out + g.vertex_bytes, s.packed_bytes.data(), g.packed_bytes);
    }
    if (g.index_bytes != 0) {
        std::memcpy(out + g.index_offset, s.indices.data(), g.index_bytes);
    }
    return g;
}

// Copies the read-back display image into readback_image, rows packed back to back.
void copy_readback(Dx12DeviceApi& api, Dx12GeState& s) {
    void* p = nullptr;
    // The frame's fence must have passed before this runs, or the GPU may still be writing. A
    // failed map leaves the previous image in place.
    if (hr_failed(api.map_for_read(s.readback_buffer.get(), s.readback_total_bytes, p)) || p == nullptr) {
        return;
    }
    const std::size_t row = std::size_t{s.internal_width} * 4;
    s.readback_image.resize(row * s.internal_height);
    // The buffer's rows are padded and the image's are not: a 480 pixel row has 1920 bytes, but
    // Direct3D's 256 byte pitch alignment spaces such rows 2048 apart.
    const auto* in = static_cast<const std::uint8_t*>(p) + s.readback_footprint.offset;
    for (std::uint32_t y = 0; y < s.internal_height; ++y) {
        std::memcpy(s.readback_image.data() + y * row, in + std::size_t{y} * s.readback_footprint.row_pitch, row);
    }
    api.unmap_after_read(s.readback_buffer.get());
}

// Ends a frame that shows nothing. The stamp still moves on, so that targets bound in the next
// frame count as not yet cleared.
void end_without_submission(Dx12GeState& s) {
    clear_frame_staging();
    ++s.frame_stamp;
}

} // namespace

void clear_frame_staging() {
    Dx12GeState& s = dx12_ge_state();
    s.vertices.clear();
    s.packed_bytes.clear();
    s.indices.clear();
    s.batches.clear();
}

// Returns true when the frame was presented or a readback was recorded. The order matters: check
// the size, wait for the slot, copy, record, submit, present, then signal.
bool dx12_ge_end_frame(std::uint64_t) {
    Dx12GeState& s = dx12_ge_state();
    if (s.backend_mode != 1 || !s.device) {
        end_without_submission(s);
        return false;
    }
    if ((s.vertices.empty() && s.packed_bytes.empty()) || s.batches.empty()) {
        note_frame_without_present();
        end_without_submission(s);
        return false;
    }
    // The same layout that copy_geometry writes, measured beforehand because the copy relies on it
    // fitting.
    const std::uint64_t total = align4(s.vertices.size() * sizeof(Dx12Vertex) + s.packed_bytes.size()) +
                                s.indices.size() * sizeof(std::uint32_t);
    if (total > geometry_upload_bytes) {
        ++s.status.vertex_overflows;
        end_without_submission(s);
        return false;
    }

    Dx12DeviceApi& api = dx12_device_api();
    const std::uint32_t slot_index = s.frame_slot_index % 2;
    Dx12FrameSlot& slot = s.frame_slots[slot_index];
    std::string error;
    // Two slots alternate, and the GPU may still be reading this one from its last use. The
    // buffer, the retired resources and the allocator must be left alone until that submission's
    // fence value has passed.
    if (!wait_frame_fence(slot.fence_value, error)) {
        log_message("dx12 ge frame wait", error);
        clear_frame_staging();
        return false;
    }
    slot.retired_resources.clear();
    slot.retired_placements.clear();
    slot.arena_used = 0;
    if (slot.geometry_mapping == nullptr || (s.upload_ring_enabled != 0 && slot.arena_mapping == nullptr)) {
        log_message("dx12 ge", "frame upload arena is not mapped");
        clear_frame_staging();
        return false;
    }
    const FrameGeometry geometry = copy_geometry(api, s, slot);

    bool swap_ok = false;
    if (s.present_window != nullptr) {
        swap_ok = ensure_direct_swapchain(error);
        if (!swap_ok && !error.empty()) {
            log_message("dx12 ge swapchain", error);
        }
    }

    const Dx12CommandList list = s.command_list.get();
    // Direct3D allows an allocator reset only once the GPU has finished the lists recorded from
    // it, which the fence wait above ensured.
    HResult hr = api.reset_command_allocator(slot.allocator.get());
    if (hr_failed(hr)) {
        log_hresult("dx12 ge", hr, "CommandAllocator::Reset");
        clear_frame_staging();
        return false;
    }
    hr = api.reset_command_list(list, slot.allocator.get());
    if (hr_failed(hr)) {
        log_hresult("dx12 ge", hr, "CommandList::Reset");
        clear_frame_staging();
        return false;
    }

    // Uploads come first in the list so that the batches below sample filled textures.
    upload_pending_textures(slot);

    Dx12Viewport viewport;
    viewport.width = static_cast<float>(s.internal_width);
    viewport.height = static_cast<float>(s.internal_height);
    api.set_viewport(list, viewport);
    if (geometry.index_bytes != 0) {
        api.set_index_buffer(list, geometry.gpu_address + geometry.index_offset,
                             static_cast<std::uint32_t>(geometry.index_bytes), dxgi_format::r32_uint);
    }
    api.set_primitive_topology(list, topology_list);
    // The replay sets root constants and descriptor tables, which need the root signature and
    // heaps in place.
    api.set_graphics_root_signature(list, s.root_signature.get());
    api.set_descriptor_heaps(list, s.srv_heap.get(), s.sampler_heap.get());

    BatchReplay replay(api, s, geometry);
    for (const Dx12DrawBatch& b : s.batches) {
        replay.replay(b);
    }
    // No later switch moves the last target out of its rendering state, so that is done here.
    if (FramebufferTarget* last = replay.bound_target()) {
        prepare_target_for_sampling(*last);
    }

    // No batch drew, yet the list may hold texture uploads, so it is submitted and fenced without
    // presenting. The slot changes too, because the GPU may now be using its upload memory.
    if (replay.draw_calls() == 0) {
        hr = api.close_command_list(list);
        if (hr_failed(hr)) {
            log_hresult("dx12 ge", hr, "CommandList::Close(upload-only)");
        } else {
            api.execute_command_list(s.queue.get(), list);
            const std::uint64_t value = s.next_fence_value++;
            slot.fence_value = value;
            hr = api.queue_signal(s.queue.get(), s.fence.get(), value);
            if (hr_failed(hr)) {
                log_hresult("dx12 ge", hr, "ID3D12CommandQueue::Signal(upload-only)");
            }
            s.frame_slot_index = slot_index ^ 1;
        }
        end_without_submission(s);
        return false;
    }

    FramebufferTarget* display = find_framebuffer_target(s.display_address);
    // The display target must have been bound by a batch of this frame; a picture left from an
    // earlier frame is not enough.
    const bool display_ready = replay.display_bound() && display != nullptr && display->color;
    if (!display_ready) {
        ++s.status.no_display_target;
        note_frame_without_present();
    }

    SettingsOverlaySnapshot overlays;
    dx12_overlay_host().snapshot(overlays, swap_ok ? 1 : 0);

    bool readback_pending = false;
    // Readback takes the place of presenting: it runs when the overlay snapshot reports the swap
    // chain as not ready.
    if (s.readback_enabled != 0 && display_ready && s.readback_buffer && overlays.swapchain_not_ready != 0) {
        transition_resource(list, display->color.get(), display->color_state, dx12_state::copy_source);
        api.copy_texture_to_buffer(list, s.readback_buffer.get(), s.readback_footprint, display->color.get(), 0);
        transition_resource(list, display->color.get(), dx12_state::copy_source, dx12_state::pixel_shader_resource);
        display->color_state = dx12_state::pixel_shader_resource;
        readback_pending = true;
    }

    bool present_pass = false;
    if (overlays.swapchain_ready != 0 && display_ready) {
        error.clear();
        present_pass = record_present_pass(*display, overlays, error);
        if (!present_pass && !error.empty()) {
            log_message("dx12 ge direct present", error);
        }
    }

    hr = api.close_command_list(list);
    if (hr_failed(hr)) {
        log_hresult("dx12 ge", hr, "CommandList::Close");
        clear_frame_staging();
        return false;
    }
    api.execute_command_list(s.queue.get(), list);

    bool shown = false;
    if (present_pass && s.swap_chain) {
        shown = present_direct_frame();
    }

    // The signal is queued behind the present, so a wait for this value covers the frame's drawing
    // as well as the present.
    const std::uint64_t value = s.next_fence_value++;
    slot.fence_value = value;
    hr = api.queue_signal(s.queue.get(), s.fence.get(), value);
    if (hr_failed(hr)) {
        log_hresult("dx12 ge", hr, "ID3D12CommandQueue::Signal(frame)");
        clear_frame_staging();
        return false;
    }

    if (readback_pending) {
        error.clear();
        if (wait_frame_fence(slot.fence_value, error)) {
            copy_readback(api, s);
        } else {
            log_message("dx12 ge readback wait", error);
        }
    }

    ++s.status.frames;
    clear_frame_staging();
    s.frame_slot_index = slot_index ^ 1;
    ++s.frame_stamp;
    return readback_pending || shown;
}

} // namespace mox
