/*
 * Test double for the renderer that the GE's draw code calls: queries are answered from plain
 * fields, and submissions are copied into lists to inspect afterwards. A test sets the answers,
 * installs the object through the scope, runs drawing code and then reads the lists. Targets,
 * textures and draws go to separate lists, each in call order, so the order between a texture and
 * a draw is not recorded. Spans are copied into vectors so that a record outlives the caller's
 * buffers. The scope passes on only the renderer's address, so the renderer must outlive it.
 */
#pragma once

// A GeRenderer for tests of the GE's native draw path: scripted answers, and every texture and draw call recorded.
// Install it for a test's lifetime with RecordingRendererScope.

#include "dx12/ge_renderer.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mox::test {

// No method clears the lists, so a test that draws twice with one object sees the records of both
// runs unless it clears them itself.
class RecordingRenderer final : public GeRenderer {
public:
    // Scripted answers.
    std::uint8_t mode = 1; // the native path is active
    std::uint32_t display_width = 480;
    std::uint32_t display_height = 272;
    bool render_target = false;
    // The answer does not follow what was recorded: after a texture is created the next query
    // still says that it needs a refresh, until the test changes the field.
    bool needs_refresh = true;
    bool lookup_for_draw = true;
    bool ready_for_draw = true;
    bool packed_accepted = true;
    std::uint64_t texture_key = 0; // stored by cache_texture_key when texturing is on
    Dx12HudParams hud;

    struct TextureCall {
        bool moved = false; // create_texture_move, else create_texture_copy
        std::uint32_t width = 0, height = 0, levels = 0;
        std::vector<std::uint8_t> bytes;
    };
    // One record serves all three submissions, and what a kind does not supply stays empty:
    // Triangles has no constants, indices or bytes, Native no bytes, Packed no vertices.
    struct DrawCall {
        enum class Kind : std::uint8_t { Triangles, Native, Packed } kind = Kind::Triangles;
        GeDrawStateKey key;
        GeDrawConstants constants;
        std::vector<GpuVertex> vertices;
        std::vector<std::uint8_t> bytes; // packed draws
        // Equals vertices.size() except for packed draws, where it is the count the caller passed,
        // since the bytes alone do not tell it.
        std::uint32_t vertex_count = 0;
        std::vector<std::uint32_t> indices;
    };

    std::vector<std::uint32_t> targets_ensured; // framebuffer addresses
    std::vector<TextureCall> textures;
    std::vector<DrawCall> draws;

    std::uint8_t backend_mode() override { return mode; }
    void ensure_framebuffer_target(const GeDrawStateKey& key) override {
        targets_ensured.push_back(key.framebuffer_address);
    }
    void display_size(std::uint32_t& width, std::uint32_t& height) override {
        width = display_width;
        height = display_height;
    }
    void cache_texture_key(GeDrawStateKey& key) override {
        key.texture_key_hash = key.texture_enabled ? texture_key : 0;
        key.texture_key_hash_copy = key.texture_key_hash;
    }
    bool texture_is_render_target(const GeDrawStateKey&) override { return render_target; }
    bool texture_needs_refresh(const GeDrawStateKey&) override { return needs_refresh; }
    bool texture_lookup_for_draw(const GeDrawStateKey&) override { return lookup_for_draw; }
    bool texture_ready_for_draw(const GeDrawStateKey&) override { return ready_for_draw; }
    bool create_texture_move(const GeDrawStateKey&, std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                             std::vector<std::uint8_t>&& bytes) override {
        textures.push_back({true, width, height, levels, std::move(bytes)});
        return true;
    }
    bool create_texture_copy(const GeDrawStateKey&, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> bytes) override {
        // This call carries no level count, so the record says 1.
        textures.push_back({false, width, height, 1, {bytes.begin(), bytes.end()}});
        return true;
    }
    Dx12HudParams hud_params_for_draw(const GeDrawStateKey&) override { return hud; }
    void submit_triangles(const GeDrawStateKey& key, std::span<const GpuVertex> vertices) override {
        DrawCall call;
        call.key = key;
        call.vertices.assign(vertices.begin(), vertices.end());
        call.vertex_count = static_cast<std::uint32_t>(vertices.size());
        draws.push_back(std::move(call));
    }
    void submit_native_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                            std::span<const GpuVertex> vertices, std::span<const std::uint32_t> indices) override {
        DrawCall call;
        call.kind = DrawCall::Kind::Native;
        call.key = key;
        call.constants = constants;
        call.vertices.assign(vertices.begin(), vertices.end());
        call.vertex_count = static_cast<std::uint32_t>(vertices.size());
        call.indices.assign(indices.begin(), indices.end());
        draws.push_back(std::move(call));
    }
    bool submit_packed_0115_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                                 std::span<const std::uint8_t> bytes, std::uint32_t vertex_count,
                                 std::span<const std::uint32_t> indices) override {
        // The refusal comes before anything is recorded, so a refused draw leaves no entry in
        // draws.
        if (!packed_accepted) {
            return false;
        }
        DrawCall call;
        call.kind = DrawCall::Kind::Packed;
        call.key = key;
        call.constants = constants;
        call.bytes.assign(bytes.begin(), bytes.end());
        call.vertex_count = vertex_count;
        call.indices.assign(indices.begin(), indices.end());
        draws.push_back(std::move(call));
        return true;
    }
};

// Installs a renderer for the scope's lifetime.
class RecordingRendererScope {
public:
    explicit RecordingRendererScope(GeRenderer& renderer) { set_ge_renderer(&renderer); }
    // Installs null, not an earlier renderer, so scopes must not be nested: when an inner one
    // ends, the outer one's renderer is no longer installed.
    ~RecordingRendererScope() { set_ge_renderer(nullptr); }
    RecordingRendererScope(const RecordingRendererScope&) = delete;
    RecordingRendererScope& operator=(const RecordingRendererScope&) = delete;
};

} // namespace mox::test
