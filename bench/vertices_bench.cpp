// The software vertex transform and the texture decoders on one core. Targets: 10,000 lit vertices (four directional
// lights) in under 1 ms, a 256 x 256 CLUT8 level in under 0.5 ms.
#include "bench/ge_state_fill.h"
#include "ge/texture_decode.h"
#include "ge/vertex_transform.h"
#include "runtime/guest_memory.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <string>
#include <vector>

namespace {

using namespace mox;
using bench::set_float;
using bench::set_matrix;

// The three regions are 1 MiB apart, which is room enough: the widest vertices take 28 * 10,000 =
// 280,000 bytes and a texture level 256 * 256 * 4 = 262,144.
constexpr std::uint32_t vertex_address = 0x08800000;
constexpr std::uint32_t texture_address = 0x08900000;
constexpr std::uint32_t clut_address = 0x08A00000;
constexpr std::uint32_t vertices = 10'000;

void transform_all(benchmark::State& state, std::uint32_t vertex_type, GeRegisterFile& registers,
                   GeMatrixState& matrices, orvix::GuestMemory& memory) {
    GeVertexLayout layout;
    std::string error;
    if (!decode_vertex_type(vertex_type, layout, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Built once, outside the timed loop, from the registers as they stand, so a caller must
    // finish its register writes before calling.
    const GeLightBlock lights = build_light_block(has_vertex_color(layout), registers);
    std::vector<ScreenVertex> out(vertices);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < vertices; ++i) {
            if (!transform_vertex_software(memory, vertex_address + i * layout.vertex_size, layout, registers, matrices,
                                           lights, out[i], error)) {
                // The first vertex that fails ends the whole benchmark, which then reports this
                // error instead of a time.
                state.SkipWithError(error.c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * vertices);
}

void identity_transforms(GeMatrixState& m) {
    set_matrix(m, GeMatrixState::world, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -5});
    set_matrix(m, GeMatrixState::view, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    // With this projection w becomes -z. The lit vertices have z = 2, the world matrix takes that
    // to -3, and w is 3, so they lie in front of the eye.
    set_matrix(m, GeMatrixState::projection, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0});
}

void BM_ThroughVertex0115(benchmark::State& state) {
    orvix::GuestMemory memory(0x2000000);
    // The 10 is the stride of type 0x800115 written out by hand: 2 bytes of texture coordinates, 2
    // of colour and 6 of position. It has to change along with the type.
    bench::fill_pattern(memory, vertex_address, vertices * 10);
    GeRegisterFile registers;
    GeMatrixState matrices;
    transform_all(state, 0x800115, registers, matrices, memory);
}
BENCHMARK(BM_ThroughVertex0115)->Unit(benchmark::kMicrosecond);

void BM_LitVertexFourDirectionalLights(benchmark::State& state) {
    orvix::GuestMemory memory(0x2000000);
    // 8888 colour, float normal and position: stride 28.
    const std::uint32_t type = (7 << 2) | (3 << 5) | (3 << 7);
    for (std::uint32_t i = 0; i < vertices; ++i) {
        const std::uint32_t a = vertex_address + 28 * i;
        // i reaches 9,999 = 0x270F, so the sum ends at 0xFF80A78F and the top byte stays 0xFF.
        memory.write32(a, 0xFF808080u + i);
        const float v[6] = {0.3f, 0.5f, 0.8f, static_cast<float>(i % 100), 1.0f, 2.0f};
        for (int k = 0; k < 6; ++k) {
            // The floats follow the colour word: k = 0 to 2 put the normal at bytes 4 to 15, k = 3
            // to 5 the position at bytes 16 to 27.
            memory.write32(a + 4 + 4 * k, std::bit_cast<std::uint32_t>(v[k]));
        }
    }
    GeRegisterFile registers;
    GeMatrixState matrices;
    identity_transforms(matrices);
    registers.words[0x17] = 1;
    registers.words[0x53] = 3;
    registers.words[0x5C] = 0x202020;
    registers.words[0x5D] = 0xFF;
    registers.words[0x58] = 0xFF;
    set_float(registers, 0x5B, 4);
    for (std::uint32_t i = 0; i < 4; ++i) {
        registers.words[0x18 + i] = 1;
        registers.words[0x5F + i] = i % 3; // kinds 0, 1, 2, directional
        // The first component runs 0, 0.2, 0.4, 0.6, so the fourth light still differs from the
        // first although both have kind 0.
        set_float(registers, 0x63 + 3 * i, 0.2f * static_cast<float>(i));
        set_float(registers, 0x64 + 3 * i, 1);
        set_float(registers, 0x65 + 3 * i, 0.5f);
        registers.words[0x8F + 3 * i] = 0x101010;
        registers.words[0x90 + 3 * i] = 0xC0C0C0;
        registers.words[0x91 + 3 * i] = 0xFFFFFF;
    }
    transform_all(state, type, registers, matrices, memory);
}
BENCHMARK(BM_LitVertexFourDirectionalLights)->Unit(benchmark::kMicrosecond);

void BM_SkinnedVertex(benchmark::State& state) {
    orvix::GuestMemory memory(0x2000000);
    // Four 8-bit weights, 16-bit texture coordinates, float position: stride 20.
    const std::uint32_t type = 2 | (3 << 7) | (1 << 9) | (3 << 14);
    bench::fill_pattern(memory, vertex_address, vertices * 20);
    GeRegisterFile registers;
    GeMatrixState matrices;
    identity_transforms(matrices);
    // Four weights blend four matrices, so only these are set, floats 0 to 47.
    for (std::size_t b = 0; b < 4; ++b) {
        set_matrix(matrices, 12 * b, {1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<float>(b), 0, 0});
    }
    // Each byte is the log2 of a side, so 8 and 8 mean 256 x 256.
    registers.words[0xB8] = 0x0808;
    set_float(registers, 0x48, 1);
    set_float(registers, 0x49, 1);
    transform_all(state, type, registers, matrices, memory);
}
BENCHMARK(BM_SkinnedVertex)->Unit(benchmark::kMicrosecond);

void decode_level(benchmark::State& state, std::uint32_t format) {
    orvix::GuestMemory memory(0x2000000);
    // Sized for the widest format, 4 bytes a texel; the palette formats and DXT5 need only the
    // front of it.
    bench::fill_pattern(memory, texture_address, 256 * 256 * 4);
    bench::fill_pattern(memory, clut_address, 1024);
    GeTextureLevel level;
    level.texture_address = texture_address;
    level.clut_address = clut_address;
    level.width = 256;
    level.height = 256;
    level.buffer_width = 256;
    level.format = format;
    level.clut_format = 3;
    level.clut_mask = 0xFF;
    // Limit and entry size together stay inside the filled palette: (255 + 1) * 4 = 1,024 bytes.
    level.clut_index_limit = 255;
    level.clut_entry_size = 4;
    // Comes after the addresses, sizes and formats are set, and before the job is made from the
    // level.
    attach_texture_views(memory, level);
    std::vector<std::uint32_t> out(256 * 256);
    // The job writes through this pointer later, so out must not be resized while the job is in
    // use.
    const TextureDecodeJob job = make_texture_decode_job(memory, level, out.data());
    for (auto _ : state) {
        // The last row is included: 0 to 255 are the 256 rows that the item count below assumes.
        decode_texture_rows(job, 0, 255);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 256 * 256);
}

void BM_DecodeClut4PalettePath(benchmark::State& state) { decode_level(state, tex_format::clut4); }
void BM_DecodeClut8(benchmark::State& state) { decode_level(state, tex_format::clut8); }
void BM_Decode8888(benchmark::State& state) { decode_level(state, tex_format::rgba8888); }
void BM_DecodeDxt5(benchmark::State& state) { decode_level(state, tex_format::dxt5); }
BENCHMARK(BM_DecodeClut4PalettePath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeClut8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Decode8888)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeDxt5)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
