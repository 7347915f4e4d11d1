#include "dx12/ge_renderer.h"

#include "dx12/ge_backend.h"

#include <atomic>

namespace mox {

namespace {

class Dx12GeRenderer final : public GeRenderer {
public:
    std::uint8_t backend_mode() override { return dx12_ge_backend_mode(); }
    void ensure_framebuffer_target(const GeDrawStateKey& key) override { dx12_ensure_framebuffer_target(key); }
    void display_size(std::uint32_t& width, std::uint32_t& height) override { dx12_display_size(width, height); }
    void cache_texture_key(GeDrawStateKey& key) override { dx12_cache_texture_key(key); }
    bool texture_is_render_target(const GeDrawStateKey& key) override { return dx12_texture_is_render_target(key); }
    bool texture_needs_refresh(const GeDrawStateKey& key) override { return dx12_texture_needs_refresh(key); }
    bool texture_lookup_for_draw(const GeDrawStateKey& key) override { return dx12_texture_lookup_for_draw(key); }
    bool texture_ready_for_draw(const GeDrawStateKey& key) override { return dx12_texture_ready_for_draw(key); }
    bool create_texture_move(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                             std::uint32_t levels, std::vector<std::uint8_t>&& bytes) override {
        // A named rvalue reference is an lvalue, so without std::move the bytes would not bind to
        // the && parameter.
        return dx12_create_texture_move(key, width, height, levels, std::move(bytes));
    }
    bool create_texture_copy(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> bytes) override {
        return dx12_create_texture_copy(key, width, height, bytes);
    }
    Dx12HudParams hud_params_for_draw(const GeDrawStateKey& key) override { return dx12_hud_params_for_draw(key); }
    void submit_triangles(const GeDrawStateKey& key, std::span<const GpuVertex> vertices) override {
        dx12_submit_triangles(key, vertices);
    }
    void submit_native_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                            std::span<const GpuVertex> vertices, std::span<const std::uint32_t> indices) override {
        dx12_submit_native_draw(key, constants, vertices, indices);
    }
    bool submit_packed_0115_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                                 std::span<const std::uint8_t> bytes, std::uint32_t vertex_count,
                                 std::span<const std::uint32_t> indices) override {
        return dx12_submit_packed_0115_draw(key, constants, bytes, vertex_count, indices);
    }
};

// As a local static the pointer is made on first use, so even a static initialiser elsewhere can
// install a renderer.
std::atomic<GeRenderer*>& installed_renderer() {
    static std::atomic<GeRenderer*> renderer{nullptr};
    return renderer;
}

} // namespace

GeRenderer& ge_renderer() {
    static Dx12GeRenderer dx12;
    // Loaded once, so the null test and the dereference use the same pointer even if another
    // thread stores in between. A reference kept by a caller still names the renderer chosen here
    // after a later install.
    GeRenderer* r = installed_renderer().load();
    return r ? *r : dx12;
}

// The pointer is borrowed and never deleted here, so the renderer must outlive its last use.
void set_ge_renderer(GeRenderer* renderer) { installed_renderer().store(renderer); }

} // namespace mox
