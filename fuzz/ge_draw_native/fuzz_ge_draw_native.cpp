// Display lists with draws over guest-chosen vertices, indices and textures: the primitive path on the native path
// with hardware transform, behind the executor, against a renderer that checks what it is given (packed draws now and
// then refused, so that they take a decode job). Inputs of odd length run with render diagnostics, so that every
// decode job runs in place; the others go through the decode ring. Nothing may throw, every failing primitive says
// one of the path's texts and ends the list, and nothing is left in the deferred store or the decode ring (the input
// and the shared checks: fuzz/ge_draw/ge_list_input.h).
#include "dx12/ge_renderer.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/ge_draw/ge_list_input.h"
#include "ge/decode_ring.h"
#include "runtime/runtime.h"
#include "shell/config.h"

#include <span>
#include <vector>

namespace {

// The renderer of the native path: textures whose address has bit 4 clear are on the GPU; draws are counted, and
// their indices must name their vertices.
class CountingRenderer final : public mox::GeRenderer {
public:
    std::uint64_t draws = 0;

    std::uint8_t backend_mode() override { return 1; }
    void ensure_framebuffer_target(const mox::GeDrawStateKey&) override {}
    void display_size(std::uint32_t& width, std::uint32_t& height) override {
        width = 480;
        height = 272;
    }
    void cache_texture_key(mox::GeDrawStateKey& key) override {
        key.texture_key_hash = key.texture_enabled ? 1 : 0;
        key.texture_key_hash_copy = key.texture_key_hash;
    }
    bool texture_is_render_target(const mox::GeDrawStateKey&) override { return false; }
    bool texture_needs_refresh(const mox::GeDrawStateKey&) override { return true; }
    bool texture_lookup_for_draw(const mox::GeDrawStateKey&) override { return true; }
    bool texture_ready_for_draw(const mox::GeDrawStateKey& key) override { return (key.texture_address & 16) == 0; }
    bool create_texture_move(const mox::GeDrawStateKey&, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::vector<std::uint8_t>&&) override {
        return true;
    }
    bool create_texture_copy(const mox::GeDrawStateKey&, std::uint32_t, std::uint32_t,
                             std::span<const std::uint8_t>) override {
        return true;
    }
    mox::Dx12HudParams hud_params_for_draw(const mox::GeDrawStateKey&) override { return {0.75f, 240.0f, 1.0f}; }
    void submit_triangles(const mox::GeDrawStateKey&, std::span<const mox::GpuVertex>) override { ++draws; }
    void submit_native_draw(const mox::GeDrawStateKey&, const mox::GeDrawConstants&,
                            std::span<const mox::GpuVertex> vertices, std::span<const std::uint32_t> indices) override {
        for (const std::uint32_t i : indices) {
            if (i >= vertices.size()) {
                mox::fuzz::fault("a native draw's index names no vertex");
            }
        }
        ++draws;
    }
    bool submit_packed_0115_draw(const mox::GeDrawStateKey&, const mox::GeDrawConstants&,
                                 std::span<const std::uint8_t> bytes, std::uint32_t vertex_count,
                                 std::span<const std::uint32_t> indices) override {
        if (bytes.size() != std::size_t{vertex_count} * 10) {
            mox::fuzz::fault("a packed draw's bytes are not its vertices");
        }
        for (const std::uint32_t i : indices) {
            if (i >= vertex_count) {
                mox::fuzz::fault("a packed draw's index names no vertex");
            }
        }
        ++draws;
        return (draws & 7) != 0; // now and then refused, so that the draw takes a decode job
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // Settings that put every triangle draw with hardware transform on the GPU path, before the switches are read.
    static const bool configured = [] {
        mox::Config& config = mox::get_config();
        config.loaded = true;
        config.Rendering.Backend = mox::GeBackend::DirectX12;
        config.Rendering.NativeGE = true;
        config.Rendering.HardwareTransform = true;
        return true;
    }();
    (void)configured;
    static orvix::Runtime rt{0x2000000};
    static mox::fuzz::CheckedPrimitivePath path(true);
    static CountingRenderer renderer;
    mox::set_ge_renderer(&renderer);
    path.render_diag = (size & 1) != 0;
    mox::fuzz::run_input_list(rt, path, data, size);
    if (mox::decode_jobs_pending()) {
        mox::fuzz::fault("decode jobs left in the ring");
    }
    mox::set_ge_renderer(nullptr);
    return 0;
}
