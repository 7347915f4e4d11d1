/*
 * Each override hands its arguments to the same-named method of one inner renderer and returns
 * that method's result. Textures, targets and submitted geometry stay with the inner renderer,
 * since the wrapper keeps nothing but a reference to it. A derived class therefore sees a call
 * before and after the real work, and reaches that work by calling the base method. Calls that the
 * inner renderer makes on itself do not come back through the wrapper.
 */
#pragma once

// A GeRenderer that passes every call to another one: tests and benchmarks derive from it and override only the
// calls they time, count or make fail.

#include "dx12/ge_renderer.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace mox {

class ForwardingRenderer : public GeRenderer {
public:
    // The object is referenced, not owned or copied, so inner must outlive the wrapper.
    explicit ForwardingRenderer(GeRenderer& inner) : inner_(inner) {}

    std::uint8_t backend_mode() override { return inner_.backend_mode(); }
    void ensure_framebuffer_target(const GeDrawStateKey& key) override { inner_.ensure_framebuffer_target(key); }
    void display_size(std::uint32_t& width, std::uint32_t& height) override { inner_.display_size(width, height); }
    // The key is not const here: changes that the inner renderer makes to it reach the caller's
    // own key.
    void cache_texture_key(GeDrawStateKey& key) override { inner_.cache_texture_key(key); }
    bool texture_is_render_target(const GeDrawStateKey& key) override { return inner_.texture_is_render_target(key); }
    bool texture_needs_refresh(const GeDrawStateKey& key) override { return inner_.texture_needs_refresh(key); }
    bool texture_lookup_for_draw(const GeDrawStateKey& key) override { return inner_.texture_lookup_for_draw(key); }
    bool texture_ready_for_draw(const GeDrawStateKey& key) override { return inner_.texture_ready_for_draw(key); }
    bool create_texture_move(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                             std::vector<std::uint8_t>&& bytes) override {
        // A named rvalue reference is an lvalue, so the call would not compile without std::move.
        // An override that still needs the bytes must read them before it forwards the call.
        return inner_.create_texture_move(key, width, height, levels, std::move(bytes));
    }
    bool create_texture_copy(const GeDrawStateKey& key, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> bytes) override {
        return inner_.create_texture_copy(key, width, height, bytes);
    }
    Dx12HudParams hud_params_for_draw(const GeDrawStateKey& key) override { return inner_.hud_params_for_draw(key); }
    void submit_triangles(const GeDrawStateKey& key, std::span<const GpuVertex> vertices) override {
        inner_.submit_triangles(key, vertices);
    }
    void submit_native_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                            std::span<const GpuVertex> vertices, std::span<const std::uint32_t> indices) override {
        inner_.submit_native_draw(key, constants, vertices, indices);
    }
    bool submit_packed_0115_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                                 std::span<const std::uint8_t> bytes, std::uint32_t vertex_count,
                                 std::span<const std::uint32_t> indices) override {
        return inner_.submit_packed_0115_draw(key, constants, bytes, vertex_count, indices);
    }

private:
    GeRenderer& inner_;
};

} // namespace mox
