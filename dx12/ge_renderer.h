#pragma once

// The renderer as the GE's draw path calls it: framebuffer targets, textures, the widescreen HUD parameters and the
// draw submissions. Every call runs on the thread that runs GE work and does nothing (or answers false) unless the
// native Direct3D 12 path is active. The GE reaches them through GeRenderer so that tests can stand in for them.

#include "ge/draw_constants.h"
#include "ge/draw_state_key.h"
#include "ge/gpu_vertex.h"

#include <cstdint>
#include <span>
#include <vector>

namespace mox {

// The widescreen HUD parameters of a draw's framebuffer.
struct Dx12HudParams {
    float hud_factor = 1.0f;
    float center_x = 240.0f;
    float x_scale = 1.0f;

    bool operator==(const Dx12HudParams&) const = default;
};

// Makes sure the draw's framebuffer has a render target and keeps the guest size it uses.
void dx12_ensure_framebuffer_target(const GeDrawStateKey& key);

// display_width and display_height of the buffer on display.
void dx12_display_size(std::uint32_t& width, std::uint32_t& height);

// The 64-bit texture key of the draw (its texture's address, shape, format, CLUT and sampling state); the cached
// texture_key_hash when that is set.
std::uint64_t dx12_texture_key_hash(const GeDrawStateKey& key);

// Clears texture_key_hash and texture_key_hash_copy, then stores the texture key in both when texturing is on.
void dx12_cache_texture_key(GeDrawStateKey& key);

// The draw's texture is a guest framebuffer with a render target.
bool dx12_texture_is_render_target(const GeDrawStateKey& key);

// The draw must compute its texture's content hash: no image yet, or not looked at yet this frame.
bool dx12_texture_needs_refresh(const GeDrawStateKey& key);

// The draw's texture must be decoded and created (new, or its content hash changed).
bool dx12_texture_lookup_for_draw(const GeDrawStateKey& key);

// The draw's texture can be sampled on the GPU (a render target, or a cached image); marks the image used.
bool dx12_texture_ready_for_draw(const GeDrawStateKey& key);

// Creates or confirms the draw's image from RGBA8 levels (rows packed at width * 4 bytes, level after level).
bool dx12_create_texture_move(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                              std::uint32_t levels, std::vector<std::uint8_t>&& bytes);
// The same for one level, copied.
bool dx12_create_texture_copy(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                              std::span<const std::uint8_t> bytes);

Dx12HudParams dx12_hud_params_for_draw(const GeDrawStateKey& key);

// Triangle lists the CPU transformed and clipped (screen-space positions).
void dx12_submit_triangles(const GeDrawStateKey& key, std::span<const GpuVertex> vertices);
// A hardware-transform draw: model-space vertices, optionally indexed.
void dx12_submit_native_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                             std::span<const GpuVertex> vertices, std::span<const std::uint32_t> indices);
// Raw 0x0115 vertices; false when the draw was not recorded and must take another path.
bool dx12_submit_packed_0115_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                                  std::span<const std::uint8_t> bytes, std::uint32_t vertex_count,
                                  std::span<const std::uint32_t> indices);

// The two switches of the recorder, read on the first call.
bool dx12_batch_merge_enabled();
bool dx12_native_indexed_draw_enabled();

// What the GE's draw path asks of the renderer; the calls above unless a test installed others.
class GeRenderer {
public:
    virtual ~GeRenderer() = default;
    virtual std::uint8_t backend_mode() = 0;
    virtual void ensure_framebuffer_target(const GeDrawStateKey& key) = 0;
    virtual void display_size(std::uint32_t& width, std::uint32_t& height) = 0;
    virtual void cache_texture_key(GeDrawStateKey& key) = 0;
    virtual bool texture_is_render_target(const GeDrawStateKey& key) = 0;
    virtual bool texture_needs_refresh(const GeDrawStateKey& key) = 0;
    virtual bool texture_lookup_for_draw(const GeDrawStateKey& key) = 0;
    virtual bool texture_ready_for_draw(const GeDrawStateKey& key) = 0;
    virtual bool create_texture_move(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t levels, std::vector<std::uint8_t>&& bytes) = 0;
    virtual bool create_texture_copy(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> bytes) = 0;
    virtual Dx12HudParams hud_params_for_draw(const GeDrawStateKey& key) = 0;
    virtual void submit_triangles(const GeDrawStateKey& key, std::span<const GpuVertex> vertices) = 0;
    virtual void submit_native_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                                    std::span<const GpuVertex> vertices, std::span<const std::uint32_t> indices) = 0;
    virtual bool submit_packed_0115_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                                         std::span<const std::uint8_t> bytes, std::uint32_t vertex_count,
                                         std::span<const std::uint32_t> indices) = 0;
};

GeRenderer& ge_renderer();
// Null puts the Direct3D 12 renderer's calls back.
void set_ge_renderer(GeRenderer* renderer);

} // namespace mox
