// Display lists with draws over guest-chosen vertices, indices and textures: the primitive path on the native path
// with hardware transform, behind the executor, against a renderer that checks what it is given (packed draws now and
// then refused, so that they take a decode job). Inputs of odd length run with render diagnostics, so that every
// decode job runs in place; the others go through the decode ring. The list starts with vertex and index addresses
// in the input's data and a small 8888 target, then runs the input's words (control flow and FINISH become NOP: the
// executor's own target covers them, and the list's one FINISH is the last word before its END) and an END. Nothing
// may throw, every failing primitive says one of the path's texts and ends the list, and nothing is left in the
// deferred store or the decode ring.
//
// Input: bytes 0-1 the number of list words (little-endian, at most what follows); then the words, little-endian;
// the rest is copied to guest RAM at 0x08800000, where the vertex and index addresses point (and a texture may).
#include "dx12/ge_renderer.h"
#include "fuzz/fuzz_support.h"
#include "ge/decode_ring.h"
#include "ge/deferred_batches.h"
#include "ge/ge_executor.h"
#include "ge/ge_primitive.h"
#include "ge/ge_registers.h"
#include "runtime/runtime.h"
#include "shell/config.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t data_area = 0x08800000;
constexpr std::uint32_t list_area = 0x08700000;
constexpr std::size_t max_words = 4096;
constexpr std::size_t max_data = 0x10000;

std::uint32_t word(std::uint32_t cmd, std::uint32_t param) { return (cmd << 24) | (param & 0xFFFFFF); }

bool known_failure(const std::string& text) {
    const auto with_address = [&](const std::string& prefix) {
        return text.size() == prefix.size() + 8 && text.compare(0, prefix.size(), prefix) == 0;
    };
    return text == "GE index stream lies outside guest memory" ||
           text == "GE vertex type has no valid position format" ||
           with_address("GE vertex lies outside guest memory at 0x") ||
           with_address("GE hardware-transform vertex lies outside guest memory at 0x");
}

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

// The real path, checking each failure.
class CheckedPath final : public mox::GePrimitivePath {
public:
    bool failed = false;
    bool render_diag = true;

    bool draw_primitive(orvix::Runtime& rt, const mox::GeRegisterFile& registers, const mox::GeMatrixState& matrices,
                        std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                        mox::GePrimResult& result, std::string& error, bool) override {
        if (failed) {
            mox::fuzz::fault("a primitive ran after a failed one");
        }
        if (mox::ge_draw_primitive(rt, registers, matrices, vertex_address, index_address, prim_word, result, error,
                                   render_diag)) {
            return true;
        }
        if (!known_failure(error)) {
            mox::fuzz::fault("unknown primitive failure: " + error);
        }
        failed = true;
        return false;
    }
    void flush_pending_work() override { mox::ge_flush_pending_work(); }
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
    static CheckedPath path;
    static CountingRenderer renderer;
    mox::set_ge_primitive_path(&path);
    mox::set_ge_renderer(&renderer);
    path.failed = false;
    path.render_diag = (size & 1) != 0;
    mox::ge_registers = mox::GeRegisterFile{};
    mox::ge_matrices = mox::GeMatrixState{};
    mox::ge_executor.base.store(0);
    mox::ge_executor.offset.store(0);

    std::size_t count = std::size_t{data[0]} | (std::size_t{data[1]} << 8);
    count = std::min({count, (size - 2) / 4, max_words});
    std::vector<std::uint32_t> words = {word(0x10, data_area >> 8 & 0x0F0000), word(0x01, data_area),
                                        word(0x02, data_area), word(0x9D, 64), word(0xD5, (63 << 10) | 63)};
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t w;
        std::memcpy(&w, data + 2 + 4 * i, 4);
        const std::uint32_t cmd = w >> 24;
        if ((cmd >= 0x08 && cmd <= 0x0C) || cmd == 0x0F) {
            w = 0;
        }
        words.push_back(w);
    }
    words.push_back(word(0x0F, 1));
    words.push_back(word(0x0C, 0));
    try {
        rt.memory.zero(data_area, max_data);
        const std::size_t rest = size - 2 - 4 * count;
        rt.memory.copy_in(data_area, data + 2 + 4 * count, std::min(rest, max_data));
        rt.memory.copy_in(list_area, words.data(), 4 * words.size());
        mox::ge_run_list(rt, list_area);
    } catch (const std::exception& e) {
        mox::fuzz::fault(std::string("a display list threw: ") + e.what());
    }
    if (mox::ge_finish_seen() == path.failed) {
        mox::fuzz::fault(path.failed ? "the list ran on after a failed primitive" : "the list did not reach its END");
    }
    if (mox::deferred_triangle_count() != 0) {
        mox::fuzz::fault("triangles left in the deferred store");
    }
    if (mox::decode_jobs_pending()) {
        mox::fuzz::fault("decode jobs left in the ring");
    }
    mox::set_ge_primitive_path(nullptr);
    mox::set_ge_renderer(nullptr);
    return 0;
}
