// One GPU render target per guest framebuffer address, at the internal size, and the guest size each one is used at.
#include "dx12/ge_device.h"
#include "dx12/ge_renderer.h"
#include "shell/log_file.h"

#include <algorithm>
#include <cstdio>

namespace mox {

namespace {

// Drops the low four bits and everything above bit 20, so mirrored addresses share one target:
// 0x04088000 and 0x44088008 both give 0x88000.
constexpr std::uint32_t target_key_mask = 0x1FFFF0;

std::string lower_hex(std::uint32_t v) {
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "%x", v);
    return buffer;
}

} // namespace

// Takes an unmasked address and returns null when no target was made for it.
FramebufferTarget* find_framebuffer_target(std::uint32_t address) {
    Dx12GeState& s = dx12_ge_state();
    const auto it = s.framebuffer_targets.find(address & target_key_mask);
    return it == s.framebuffer_targets.end() ? nullptr : &it->second;
}

// Makes the colour, optional multisampled colour and depth surfaces with their views. An address
// that already has a target returns early, leaving error untouched and its surfaces as they are,
// so a new internal size does not reach existing targets.
bool create_framebuffer_target(std::uint32_t address, std::string& error) {
    Dx12DeviceApi& api = dx12_device_api();
    Dx12GeState& s = dx12_ge_state();
    const std::uint32_t key = address & target_key_mask;
    if (const auto it = s.framebuffer_targets.find(key); it != s.framebuffer_targets.end()) {
        return static_cast<bool>(it->second.color);
    }
    // Checked before a slot is taken, so a full heap leaves the three counters as they were.
    if (!s.device || !s.rtv_heap || !s.dsv_heap || !s.srv_heap || s.next_rtv >= rtv_heap_size ||
        s.next_dsv >= dsv_heap_size || s.next_srv >= srv_heap_size) {
        error = "DX12 framebuffer target/descriptor capacity exhausted";
        return false;
    }
    FramebufferTarget t;
    t.address = key;
    t.rtv_index = s.next_rtv++;
    t.dsv_index = s.next_dsv++;
    t.srv_index = s.next_srv++;

    const bool multisampled = s.msaa_samples >= 2;
    // Opaque black. D3D12 clears fastest when the later clear uses the same values as the ones
    // given at creation.
    Dx12ClearValue color_clear;
    color_clear.format = dxgi_format::r8g8b8a8_unorm;
    color_clear.color[3] = 1.0f;
    Dx12Resource r;
    // With multisampling, this surface only receives resolves, so it lacks the render target flag;
    // D3D12 then forbids a clear value, hence the null. The initial state is not written to t
    // here, so the default of color_state has to match it.
    HResult hr = api.create_committed_resource(
        s.device.get(), Dx12HeapType::Default,
        dx12_texture2d_desc(s.internal_width, s.internal_height, 1, dxgi_format::r8g8b8a8_unorm, 1, 0,
                            multisampled ? 0 : dx12_resource_flag_render_target),
        dx12_state::pixel_shader_resource, multisampled ? nullptr : &color_clear, r);
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "CreateCommittedResource(DX12 framebuffer color)");
        return false;
    }
    t.color = Dx12ResourceRef::adopt(api, r);
    if (multisampled) {
        hr = api.create_committed_resource(
            s.device.get(), Dx12HeapType::Default,
            dx12_texture2d_desc(s.internal_width, s.internal_height, 1, dxgi_format::r8g8b8a8_unorm, s.msaa_samples,
                                s.msaa_quality, dx12_resource_flag_render_target),
            dx12_state::render_target, &color_clear, r);
        if (hr_failed(hr)) {
            format_hresult_error(error, hr, "CreateCommittedResource(DX12 framebuffer MSAA color)");
            return false;
        }
        t.msaa_color = Dx12ResourceRef::adopt(api, r);
    }
    // Draws go to the multisampled surface if there is one, while shaders read the single-sample
    // colour in either case.
    api.create_render_target_view(s.device.get(), multisampled ? t.msaa_color.get() : t.color.get(),
                                  rtv_cpu_handle(t.rtv_index));
    api.create_shader_resource_view(s.device.get(), t.color.get(), Dx12SrvDesc{}, srv_cpu_handle(t.srv_index));

    Dx12ClearValue depth_clear;
    depth_clear.format = s.depth_format;
    depth_clear.depth = 0.0f;
    depth_clear.stencil = 0;
    // Depth takes the same sample count and quality as the surface drawn into, since D3D12
    // requires views bound together to agree on them.
    hr = api.create_committed_resource(
        s.device.get(), Dx12HeapType::Default,
        dx12_texture2d_desc(s.internal_width, s.internal_height, 1, s.depth_format, s.msaa_samples, s.msaa_quality,
                            dx12_resource_flag_depth_stencil),
        dx12_state::depth_write, &depth_clear, r);
    if (hr_failed(hr)) {
        format_hresult_error(error, hr, "CreateCommittedResource(DX12 framebuffer depth)");
        return false;
    }
    t.depth = Dx12ResourceRef::adopt(api, r);
    api.create_depth_stencil_view(s.device.get(), t.depth.get(), s.depth_format, multisampled,
                                  dsv_cpu_handle(t.dsv_index));

    const std::uint32_t srv = t.srv_index;
    // The target enters the map only once all its surfaces exist, so a failed creation is never
    // found by a lookup. The slot number is copied beforehand because t is moved from here.
    s.framebuffer_targets.emplace(key, std::move(t));
    append_log_line("dx12 framebuffer target created address=0x" + lower_hex(key) + " size=" +
                    std::to_string(s.internal_width) + "x" + std::to_string(s.internal_height) +
                    " msaa=" + std::to_string(s.msaa_samples) + " depth=" + std::to_string(s.depth_bits) +
                    " srv=" + std::to_string(srv));
    return true;
}

// Handles the two roles an address can have in a draw: first the target drawn into, created if
// needed, then a texture that may itself be an earlier target. Does nothing unless the mode is 1,
// the DirectX 12 backend.
void dx12_ensure_framebuffer_target(const GeDrawStateKey& key) {
    Dx12GeState& s = dx12_ge_state();
    if (s.backend_mode != 1) {
        return;
    }
    const std::uint32_t a = key.framebuffer_address & target_key_mask;
    // A draw without a framebuffer width gets no target, except at the display address. That
    // comparison uses the masked address, so display_address has to be stored masked too.
    if (key.framebuffer_width != 0 || a == s.display_address) {
        std::string message;
        if (!create_framebuffer_target(a, message) && !message.empty()) {
            log_message("dx12 framebuffer target", message);
        }
        if (FramebufferTarget* t = find_framebuffer_target(a)) {
            // The displayed target takes exactly the display size, whatever the draw says.
            if (a == s.display_address) {
                t->width = s.display_width;
                t->height = s.display_height;
            } else {
                // Without a stated width, the inclusive right scissor edge gives it: 479 means
                // 480. A negative edge is clamped to 0 and gives 1, so the size is never 0.
                const std::uint32_t w = key.framebuffer_width != 0
                                            ? key.framebuffer_width
                                            : static_cast<std::uint32_t>(
                                                  std::max<std::int32_t>(static_cast<std::int32_t>(key.scissor_x2), 0)) +
                                                  1;
                // Same rule for the bottom edge: 271 gives 272, and 0 or a negative value gives 1.
                const std::uint32_t h =
                    static_cast<std::int32_t>(key.scissor_y2) > 0 ? key.scissor_y2 + 1 : 1;
                // Draws only enlarge the size: a scissor 128 high after one of 272 leaves the
                // height at 272.
                t->width = std::max(t->width, w);
                t->height = std::max(t->height, h);
            }
        }
    }
    if (key.texture_enabled) {
        // Only an existing target is of interest; a texture at any other address is left alone and
        // creates nothing.
        if (FramebufferTarget* t = find_framebuffer_target(key.texture_address)) {
            if (t->address == s.display_address) {
                t->width = s.display_width;
                t->height = s.display_height;
            } else {
                // Sampling states the size outright, so it replaces the grown one and may shrink
                // it: a target 512 wide that is read as 480 becomes 480. Zero means unknown and
                // keeps the old value.
                const std::uint32_t w = key.texture_width != 0 ? key.texture_width : key.texture_buffer_width;
                if (w != 0) {
                    t->width = w;
                }
                if (key.texture_height != 0) {
                    t->height = key.texture_height;
                }
            }
        }
    }
}

} // namespace mox
