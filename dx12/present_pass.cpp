// The present pass: the display target scaled into the current back buffer, then the fps label and the settings
// panel drawn over it as textured quads.
#include "dx12/ge_device.h"
#include "dx12/overlay_geometry.h"
#include "dx12/overlay_host.h"
#include "shell/config.h"
#include "shell/log_file.h"

#include <array>
#include <cstring>
#include <vector>

namespace mox {

namespace {

// What differs between the two overlays: the bitmap size in pixels and the texts for the log.
// Everything else runs through the same code.
struct OverlayKind {
    std::uint32_t width;
    std::uint32_t height;
    const char* tag;
    const char* texture_what;
    const char* upload_what;
    const char* vertices_what;
    const char* map_upload_what;
    const char* map_vertices_what;
    const char* no_srv_text;
};

// 192 x 48 has the 4:1 shape of the label's quad, so the bitmap is scaled evenly.
constexpr OverlayKind fps_kind{192,
                               48,
                               "dx12 fps overlay",
                               "CreateCommittedResource(DX12 fps overlay)",
                               "CreateCommittedResource(DX12 fps upload)",
                               "CreateCommittedResource(DX12 fps vertices)",
                               "Map(DX12 fps upload)",
                               "Map(DX12 fps vertices)",
                               "DX12 fps overlay ran out of shader resource views"};

// 512 x 256 has the 2:1 shape of the panel's quad and maps one texel to one pixel when the panel
// is at its full width of 512.
constexpr OverlayKind settings_kind{512,
                                    256,
                                    "dx12 settings overlay",
                                    "CreateCommittedResource(DX12 settings overlay)",
                                    "CreateCommittedResource(DX12 settings upload)",
                                    "CreateCommittedResource(DX12 settings vertices)",
                                    "Map(DX12 settings upload)",
                                    "Map(DX12 settings vertices)",
                                    "DX12 settings overlay ran out of shader resource views"};

// Six vertices of four floats, 6 * 16 bytes.
constexpr std::uint32_t overlay_vertex_bytes = 96;

// Logs the failure of one creation step; false.
bool overlay_failed(const OverlayKind& kind, HResult hr, const char* what) {
    std::string text;
    format_hresult_error(text, hr, what);
    log_message(kind.tag, text);
    return false;
}

// Creates the upload buffer only; map_buffer maps it afterwards. Direct3D 12 requires buffers in
// the upload heap to start in the generic-read state.
bool create_mapped(Dx12DeviceApi& api, Dx12GeState& s, const OverlayKind& kind, std::uint64_t bytes,
                   Dx12ResourceRef& buffer, const char* create_what) {
    Dx12Resource r;
    const HResult hr = api.create_committed_resource(s.device.get(), Dx12HeapType::Upload, dx12_buffer_desc(bytes),
                                                     dx12_state::generic_read, nullptr, r);
    if (hr_failed(hr)) {
        return overlay_failed(kind, hr, create_what);
    }
    buffer = Dx12ResourceRef::adopt(api, r);
    return true;
}

// The mapping is stored only on success, so a null pointer in the set means the buffer is not
// mapped. It then stays mapped between frames until drop_overlay_set.
bool map_buffer(Dx12DeviceApi& api, const OverlayKind& kind, Dx12ResourceRef& buffer, void*& mapping,
                const char* what) {
    void* p = nullptr;
    const HResult hr = api.map(buffer.get(), p);
    if (hr_failed(hr) || p == nullptr) {
        return overlay_failed(kind, hr, what);
    }
    mapping = p;
    return true;
}

// Unmapping needs the live buffer, so it comes before the references are released. A partly built
// set is fine here, as each buffer is unmapped only if it exists and was mapped.
void drop_overlay_set(Dx12DeviceApi& api, Dx12OverlaySet& set) {
    if (set.upload && set.upload_mapping) {
        api.unmap(set.upload.get());
    }
    if (set.vertices && set.vertex_mapping) {
        api.unmap(set.vertices.get());
    }
    set.upload_mapping = nullptr;
    set.vertex_mapping = nullptr;
    set.texture.reset();
    set.upload.reset();
    set.vertices.reset();
    set.texture_state = dx12_state::copy_dest;
}

// Returns at once when the set is complete, which is the normal case after the first frame. If a
// single part is missing, the whole set is dropped and rebuilt, so a creation that failed halfway
// is tried again from the start at the next draw.
bool ensure_overlay_set(Dx12DeviceApi& api, Dx12GeState& s, const OverlayKind& kind, Dx12OverlaySet& set) {
    if (set.texture && set.upload && set.vertices && set.upload_mapping && set.vertex_mapping && set.srv_slot != 0) {
        return true;
    }
    drop_overlay_set(api, set);
    Dx12Resource texture;
    const HResult hr = api.create_committed_resource(
        s.device.get(), Dx12HeapType::Default,
        dx12_texture2d_desc(kind.width, kind.height, 1, dxgi_format::r8g8b8a8_unorm), dx12_state::copy_dest, nullptr,
        texture);
    if (hr_failed(hr)) {
        return overlay_failed(kind, hr, kind.texture_what);
    }
    set.texture = Dx12ResourceRef::adopt(api, texture);
    set.texture_state = dx12_state::copy_dest;
    if (!create_mapped(api, s, kind, std::uint64_t{kind.width} * kind.height * 4, set.upload, kind.upload_what) ||
        !create_mapped(api, s, kind, overlay_vertex_bytes, set.vertices, kind.vertices_what) ||
        !map_buffer(api, kind, set.upload, set.upload_mapping, kind.map_upload_what) ||
        !map_buffer(api, kind, set.vertices, set.vertex_mapping, kind.map_vertices_what)) {
        return false;
    }
    // Taken last, so a failed texture or buffer does not use up a slot. The value 0 means that
    // none was left.
    set.srv_slot = allocate_srv_slot();
    if (set.srv_slot == 0) {
        log_message(kind.tag, kind.no_srv_text);
        return false;
    }
    api.create_shader_resource_view(s.device.get(), texture, Dx12SrvDesc{}, srv_cpu_handle(set.srv_slot));
    return true;
}

// The bitmap's scratch buffer, kept between frames.
std::vector<std::uint8_t>& overlay_pixels() {
    // Sized for the larger bitmap; the fps label uses only the first 192 * 48 * 4 = 36864 bytes.
    // Both overlays can share it because each bitmap is copied to its upload buffer before the
    // next is drawn.
    static std::vector<std::uint8_t> pixels(std::size_t{512} * 256 * 4);
    return pixels;
}

// Draws the bitmap on the CPU, copies it to the overlay's texture and records a blended quad with
// it. The caller must already have bound the render target, the root signature and the descriptor
// heaps; viewport, scissor and pipeline are set here. A set that cannot be created skips the
// overlay for this frame without failing the pass.
template <class Draw>
void draw_overlay(Dx12DeviceApi& api, Dx12GeState& s, const OverlayKind& kind, Dx12OverlaySet& set,
                  const OverlayQuad& q, Draw&& draw_bitmap) {
    if (!ensure_overlay_set(api, s, kind, set)) {
        return;
    }
    const Dx12CommandList list = s.command_list.get();
    std::vector<std::uint8_t>& pixels = overlay_pixels();
    const std::size_t row = std::size_t{kind.width} * 4;
    // Pixels the host does not touch keep alpha 0 and let the picture show through.
    std::memset(pixels.data(), 0, row * kind.height);
    draw_bitmap(pixels.data(), kind.width, kind.height);
    auto* upload = static_cast<std::uint8_t*>(set.upload_mapping);
    for (std::uint32_t y = 0; y < kind.height; ++y) {
        std::memcpy(upload + y * row, pixels.data() + y * row, row);
    }
    // The tracked state is copy_dest for a new texture and pixel_shader_resource from the second
    // use on.
    transition_resource(list, set.texture.get(), set.texture_state, dx12_state::copy_dest);
    Dx12Footprint footprint;
    footprint.offset = 0;
    footprint.format = dxgi_format::r8g8b8a8_unorm;
    footprint.width = kind.width;
    footprint.height = kind.height;
    footprint.depth = 1;
    // Direct3D 12 wants a row pitch that is a multiple of 256. 192 * 4 = 768 and 512 * 4 = 2048
    // both are, so the rows need no padding; a new bitmap width has to be a multiple of 64.
    footprint.row_pitch = kind.width * 4;
    api.copy_buffer_to_texture(list, set.texture.get(), 0, set.upload.get(), footprint);
    transition_resource(list, set.texture.get(), dx12_state::copy_dest, dx12_state::pixel_shader_resource);
    set.texture_state = dx12_state::pixel_shader_resource;

    // Two triangles, each vertex as x, y, u, v. The top edge has v = 0, because the bitmap's first
    // row is its top, and the corners top right and bottom left appear twice.
    const float vertices[24] = {q.left, q.top, 0, 0, q.right, q.top, 1, 0, q.left, q.bottom, 0, 1,
                                q.left, q.bottom, 0, 1, q.right, q.top, 1, 0, q.right, q.bottom, 1, 1};
    std::memcpy(set.vertex_mapping, vertices, sizeof vertices);

    // The present draw left the viewport on the fitted image, but the quads are placed relative to
    // the whole swap chain.
    Dx12Viewport viewport;
    viewport.width = static_cast<float>(s.swap_width);
    viewport.height = static_cast<float>(s.swap_height);
    api.set_viewport(list, viewport);
    api.set_scissor(list, Dx12Rect{0, 0, static_cast<std::int32_t>(s.swap_width),
                                   static_cast<std::int32_t>(s.swap_height)});
    api.set_pipeline(list, s.overlay_pso.get());
    api.set_root_descriptor_table(list, 0, srv_gpu_handle(set.srv_slot));
    api.set_root_descriptor_table(list, 1, sampler_gpu_handle(0));
    api.set_vertex_buffer(list, api.resource_gpu_address(set.vertices.get()), overlay_vertex_bytes, 16);
    api.set_primitive_topology(list, 4);
    api.draw_instanced(list, 6, 0);
}

} // namespace

// Records the pass into the open command list and does not submit it. It returns false only when
// the swap chain cannot be made ready; overlay problems are logged and the picture is still
// presented.
bool record_present_pass(FramebufferTarget& display, const SettingsOverlaySnapshot& overlays, std::string& error) {
    if (!ensure_direct_swapchain(error)) {
        return false;
    }
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    const Config& config = get_config();
    const Dx12CommandList list = s.command_list.get();
    // There are two back buffers, and the index also selects the matching view in the swap chain's
    // RTV heap.
    const std::uint32_t i = api.swap_chain_current_back_buffer(s.swap_chain.get()) % 2;
    prepare_target_for_sampling(display);
    transition_resource(list, s.back_buffers[i].get(), dx12_state::present, dx12_state::render_target);

    Dx12CpuDescriptor rtv = api.descriptor_heap_cpu_start(s.swap_rtv_heap.get());
    rtv.ptr += std::uintptr_t{i} * s.swap_rtv_increment;
    api.set_render_target(list, rtv, nullptr);
    // The clear ignores viewport and scissor, so it blackens the borders that the fitted image
    // leaves free.
    const float black[4] = {0, 0, 0, 1};
    api.clear_render_target(list, rtv, black);

    const ViewportRect image =
        present_image_rect(s.swap_width, s.swap_height, s.internal_width, s.internal_height,
                           config.Display.AspectRatio == AspectMode::Stretch, config.Display.IntegerScale);
    Dx12Viewport viewport;
    viewport.x = static_cast<float>(image.x);
    viewport.y = static_cast<float>(image.y);
    viewport.width = static_cast<float>(image.width);
    viewport.height = static_cast<float>(image.height);
    api.set_viewport(list, viewport);
    // A scissor holds edges and not a size: x 240 with width 1440 gives a right edge of 1680,
    // which is itself outside.
    api.set_scissor(list, Dx12Rect{static_cast<std::int32_t>(image.x), static_cast<std::int32_t>(image.y),
                                   static_cast<std::int32_t>(image.x + image.width),
                                   static_cast<std::int32_t>(image.y + image.height)});

    api.set_pipeline(list, s.present_pso.get());
    // The root signature and the heaps have to be set before the tables, whose handles refer to
    // both.
    api.set_graphics_root_signature(list, s.root_signature.get());
    api.set_descriptor_heaps(list, s.srv_heap.get(), s.sampler_heap.get());
    api.set_root_descriptor_table(list, 0, srv_gpu_handle(display.srv_index));
    // The sampler comes from the same cache as the GE draws, so it is created once per filter
    // choice. Clamping keeps bilinear filtering from blending in texels of the opposite edge.
    GeDrawStateKey sampler_key{};
    const bool bilinear = config.Display.UpscaleFilter == UpscaleFilter::Bilinear;
    sampler_key.min_linear = bilinear;
    sampler_key.mag_linear = bilinear;
    sampler_key.clamp_u = true;
    sampler_key.clamp_v = true;
    api.set_root_descriptor_table(list, 1, sampler_gpu_handle(sampler_index_for_draw(sampler_key)));
    // Covers all 21 words of root parameter 3, so no values from earlier draws reach the shader.
    const std::array<std::uint32_t, 21> zeros{};
    api.set_root_constants(list, 3, zeros);
    api.set_primitive_topology(list, 4);
    api.draw_instanced(list, 3, 0);

    Dx12OverlayHost& host = dx12_overlay_host();
    // Counts each recorded present, whether or not the label is shown.
    host.fps_meter_tick();
    // Each frame slot has its own overlay textures and buffers, so writing this frame's bitmap and
    // vertices does not touch those used by the other slot's commands.
    Dx12FrameSlot& slot = s.frame_slots[s.frame_slot_index % 2];
    if (overlays.show_fps == 1 && s.overlay_pso) {
        draw_overlay(api, s, fps_kind, slot.fps_overlay, fps_overlay_quad(s.swap_width, s.swap_height),
                     [&](std::uint8_t* p, std::uint32_t w, std::uint32_t h) { host.draw_fps_label(p, w, h); });
    }
    // Comes after the label, so the panel lies on top where the two overlap in a small window.
    if (overlays.overlay_open == 1 && s.overlay_pso) {
        draw_overlay(api, s, settings_kind, slot.settings_overlay,
                     settings_overlay_quad(s.swap_width, s.swap_height),
                     [&](std::uint8_t* p, std::uint32_t w, std::uint32_t h) {
                         host.draw_settings_panel(overlays.rows, p, w, h);
                     });
    }
    // Direct3D 12 expects the back buffer in the present state when it is shown, so this has to
    // follow the last draw.
    transition_resource(list, s.back_buffers[i].get(), dx12_state::render_target, dx12_state::present);
    return true;
}

} // namespace mox
