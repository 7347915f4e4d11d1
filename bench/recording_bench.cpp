// The draw recorder on one core against the recording fake: nanoseconds per draw to stage and record (and merge) the
// draws of a typical frame, and the batches the frame ends with. The frame: 300 textured sprites in runs of 20 that
// share a texture, 120 indexed models of 24 vertices each with its own transform, 40 strips of 34 vertices and 60
// packed 0x0115 sprites under one transform; then each kind alone. The end of the frame only empties the staging
// (nothing is replayed). Run it again with ORVIX_DX12_BATCH_MERGE=off or ORVIX_DX12_NATIVE_INDEXED_DRAW=1 to see what
// merging and kept index lists change (both are read once per process). On a busy machine, compare instructions per
// frame under callgrind (--toggle-collect='*record_frame*') rather than times.
#include "dx12/fake/fake_device_api.h"
#include "dx12/ge_backend.h"
#include "dx12/ge_device.h"
#include "dx12/ge_renderer.h"
#include "dx12/ge_state.h"
#include "shell/config.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace mox;

constexpr std::uint32_t sprite_textures = 15;
constexpr std::uint32_t sprites_per_texture = 20;
constexpr std::uint32_t models = 120;
constexpr std::uint32_t strips = 40;
constexpr std::uint32_t packed_sprites = 60;

GeDrawStateKey base_key() {
    GeDrawStateKey k;
    k.framebuffer_address = 0x04000000;
    k.framebuffer_width = 512;
    k.framebuffer_format = 3;
    k.scissor_x2 = 479;
    k.scissor_y2 = 271;
    return k;
}

GeDrawStateKey textured_key(std::uint32_t texture) {
    GeDrawStateKey k = base_key();
    k.texture_enabled = true;
    k.texture_format = 3;
    k.texture_address = 0x04100000 + texture * 0x1000;
    k.texture_buffer_width = 16;
    k.texture_width = 16;
    k.texture_height = 16;
    k.blend_enabled = true;
    k.blend_src = 2; // source alpha, one minus source alpha
    k.blend_dst = 3;
    dx12_cache_texture_key(k);
    return k;
}

GeDrawConstants model_constants(std::uint32_t prim_type, float x) {
    GeDrawConstants c;
    c.transform = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, -5, 1};
    c.viewport_scale = {240, -136, 32767};
    c.viewport_center = {2048, 2048, 32767};
    c.texture_scale = {1, 1};
    c.prim_type = prim_type;
    return c;
}

struct Frame {
    std::vector<GeDrawStateKey> sprite_keys; // one per texture
    std::vector<GpuVertex> sprite; // two screen-space triangles
    GeDrawStateKey model_key;
    std::vector<GpuVertex> model_vertices; // 24 vertices, 36 indices: a box
    std::vector<std::uint32_t> model_indices;
    std::vector<GeDrawConstants> model_transforms;
    std::vector<GpuVertex> strip_vertices;
    std::vector<GeDrawConstants> strip_transforms;
    std::vector<std::uint8_t> packed_sprite; // 6 raw 0x0115 vertices
    GeDrawConstants packed_transform;
};

Frame make_frame() {
    Frame f;
    for (std::uint32_t t = 0; t < sprite_textures; ++t) {
        GeDrawStateKey k = textured_key(t);
        k.texture_hash = 0x1000 + t;
        dx12_create_texture_copy(k, 16, 16, std::vector<std::uint8_t>(16 * 16 * 4, static_cast<std::uint8_t>(t)));
        k.texture_hash = 0;
        f.sprite_keys.push_back(k);
    }
    const float corners[6][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 0}, {16, 16}, {0, 16}};
    for (const auto& c : corners) {
        GpuVertex v;
        v.x = 100 + c[0];
        v.y = 50 + c[1];
        v.u = c[0];
        v.v = c[1];
        f.sprite.push_back(v);
    }
    f.model_key = textured_key(0);
    f.model_key.blend_enabled = false;
    f.model_key.depth_test_enabled = true;
    f.model_key.depth_write_enabled = true;
    for (std::uint32_t face = 0; face < 6; ++face) {
        for (std::uint32_t corner = 0; corner < 4; ++corner) {
            GpuVertex v;
            v.x = static_cast<float>(face);
            v.y = static_cast<float>(corner & 1);
            v.z = static_cast<float>(corner >> 1);
            v.u = v.y;
            v.v = v.z;
            f.model_vertices.push_back(v);
        }
        for (const std::uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u}) {
            f.model_indices.push_back(face * 4 + i);
        }
    }
    for (std::uint32_t m = 0; m < models; ++m) {
        f.model_transforms.push_back(model_constants(3, static_cast<float>(m)));
    }
    for (std::uint32_t i = 0; i < 34; ++i) {
        GpuVertex v;
        v.x = static_cast<float>(i / 2);
        v.z = static_cast<float>(i % 2);
        f.strip_vertices.push_back(v);
    }
    for (std::uint32_t s = 0; s < strips; ++s) {
        f.strip_transforms.push_back(model_constants(4, static_cast<float>(s)));
    }
    f.packed_sprite.resize(6 * packed_vertex_0115_size);
    for (std::size_t i = 0; i < f.packed_sprite.size(); ++i) {
        f.packed_sprite[i] = static_cast<std::uint8_t>(i * 37);
    }
    f.packed_transform = model_constants(3, 0);
    return f;
}

// The parts of the frame, as the benchmark's argument selects them.
enum Part : std::int64_t { sprites = 1, hardware = 2, packed = 4, whole_frame = sprites | hardware | packed };

std::uint32_t draws_of(std::int64_t parts) {
    return ((parts & sprites) ? sprite_textures * sprites_per_texture : 0) + ((parts & hardware) ? models + strips : 0) +
           ((parts & packed) ? packed_sprites : 0);
}

[[gnu::noinline]] void record_frame(const Frame& f, std::int64_t parts) {
    if (parts & sprites) {
        for (const GeDrawStateKey& k : f.sprite_keys) {
            for (std::uint32_t i = 0; i < sprites_per_texture; ++i) {
                dx12_submit_triangles(k, f.sprite);
            }
        }
    }
    if (parts & hardware) {
        for (const GeDrawConstants& c : f.model_transforms) {
            dx12_submit_native_draw(f.model_key, c, f.model_vertices, f.model_indices);
        }
        for (const GeDrawConstants& c : f.strip_transforms) {
            dx12_submit_native_draw(f.model_key, c, f.strip_vertices, {});
        }
    }
    if (parts & packed) {
        const GeDrawStateKey& packed_key = f.sprite_keys[0];
        for (std::uint32_t i = 0; i < packed_sprites; ++i) {
            dx12_submit_packed_0115_draw(packed_key, f.packed_transform, f.packed_sprite, 6, {});
        }
    }
}

void BM_Record(benchmark::State& state, std::int64_t parts) {
    FakeDx12Api fake;
    set_dx12_device_api(&fake);
    Config& config = get_config();
    config.Rendering.Backend = GeBackend::DirectX12;
    config.Rendering.NativeGE = true;
    config.Rendering.InternalResolution.mode = ResolutionMode::PSP;
    std::string error;
    if (!initialize_ge_backend(error) || dx12_ge_backend_mode() != 1) {
        state.SkipWithError(("the renderer did not start on the fake: " + error).c_str());
        set_dx12_device_api(nullptr);
        return;
    }
    const Frame frame = make_frame();
    Dx12GeState& s = dx12_ge_state();
    std::size_t batches = 0;
    std::size_t vertices = 0;
    for (auto _ : state) {
        record_frame(frame, parts);
        batches = s.batches.size();
        vertices = s.vertices.size() + s.packed_bytes.size() / packed_vertex_0115_size;
        benchmark::DoNotOptimize(s.batches.data());
        clear_frame_staging();
    }
    const double draws = draws_of(parts);
    state.counters["per_draw"] =
        benchmark::Counter(draws, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["draws_per_frame"] = draws;
    state.counters["batches_per_frame"] = static_cast<double>(batches);
    state.counters["vertices_per_frame"] = static_cast<double>(vertices);
    if (dx12_ge_status().vertex_overflows != 0) {
        state.SkipWithError("a draw did not fit the frame budget");
    }
    release_dx12_objects();
    set_dx12_device_api(nullptr);
}
BENCHMARK_CAPTURE(BM_Record, typical_frame, whole_frame)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Record, sprites, sprites)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Record, models_and_strips, hardware)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Record, packed_sprites, packed)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
