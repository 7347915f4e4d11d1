// The GPU path's vertex staging and the vertex cache's key on one core, 10,000 vertices a draw.
#include "bench/ge_state_fill.h"
#include "ge/vertex_caches.h"
#include "ge/vertex_staging.h"
#include "runtime/guest_memory.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <initializer_list>
#include <string>

namespace {

using namespace mox;
using bench::set_float;
using bench::set_matrix;

constexpr std::uint32_t vertex_address = 0x08800000;
constexpr std::uint32_t vertices = 10'000;

// A contiguous non-indexed job of the given format over filled guest memory, with a host view when asked.
struct Draw {
    // Declared before job, whose memory pointer refers to it. A copied Draw would still point at
    // the first one's memory, so stage_all takes it by reference.
    orvix::GuestMemory memory{0x2000000};
    GeDecodeJob job;

    Draw(std::uint32_t vertex_type, bool view) {
        std::string error;
        // The layout has to come first: its vertex_size sets how many bytes are filled and how
        // long the host view is. Type 0x115 has 10 bytes a vertex, so 100,000 bytes.
        decode_vertex_type(vertex_type, job.layout, error);
        bench::fill_pattern(memory, vertex_address, vertices * job.layout.vertex_size);
        job.memory = &memory;
        set_matrix(job.matrices, GeMatrixState::world, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, -5});
        // Eight matrices of 12 floats from float 0 on, matrix b moving x by b: matrix 3 fills
        // floats 36 to 47 and adds 3.
        for (std::size_t b = 0; b < 8; ++b) {
            set_matrix(job.matrices, 12 * b, {1, 0, 0, 0, 1, 0, 0, 0, 1, static_cast<float>(b), 0, 0});
        }
        job.vertex_address = vertex_address;
        job.decode_count = vertices;
        job.prim_count = vertices;
        job.prim_type = 3;
        job.contiguous = true;
        if (view) {
            job.vertex_data = memory.host_pointer(vertex_address, vertices * job.layout.vertex_size);
        }
    }
};

void stage_all(benchmark::State& state, Draw& draw) {
    for (auto _ : state) {
        if (!stage_job_vertices(draw.job)) {
            // After SkipWithError the loop has to be left by hand; returning also skips the item
            // count of a run that did not finish.
            state.SkipWithError(draw.job.error.c_str());
            return;
        }
        benchmark::DoNotOptimize(draw.job.staged.data());
    }
    state.SetItemsProcessed(state.iterations() * vertices);
}

void BM_Stage0115FromAHostView(benchmark::State& state) {
    Draw draw(0x115, true);
    stage_all(state, draw);
}
BENCHMARK(BM_Stage0115FromAHostView)->Unit(benchmark::kMicrosecond);

void BM_StageSkinned(benchmark::State& state) {
    // Four 8-bit weights, 16-bit texture coordinates, float position.
    Draw draw(2 | (3 << 7) | (1 << 9) | (3 << 14), true);
    stage_all(state, draw);
}
BENCHMARK(BM_StageSkinned)->Unit(benchmark::kMicrosecond);

void BM_StageLitFourDirectionalLights(benchmark::State& state) {
    // 8888 colour, float normal and position, lit on the CPU.
    Draw draw((7 << 2) | (3 << 5) | (3 << 7), false);
    GeRegisterFile& r = draw.job.registers;
    r.words[0x17] = 1;
    r.words[0x53] = 3;
    r.words[0x5C] = 0x202020;
    r.words[0x5D] = 0xFF;
    r.words[0x58] = 0xFF;
    set_float(r, 0x5B, 4);
    // Light i has three words in a row from 0x63 + 3 * i and three from 0x8F + 3 * i. Light 3 thus
    // uses 0x6C to 0x6E and 0x98 to 0x9A, and its kind is 3 % 3 = 0 again.
    for (std::uint32_t i = 0; i < 4; ++i) {
        r.words[0x18 + i] = 1;
        r.words[0x5F + i] = i % 3;
        set_float(r, 0x63 + 3 * i, 0.2f * static_cast<float>(i));
        set_float(r, 0x64 + 3 * i, 1);
        set_float(r, 0x65 + 3 * i, 0.5f);
        r.words[0x8F + 3 * i] = 0x101010;
        r.words[0x90 + 3 * i] = 0xC0C0C0;
        r.words[0x91 + 3 * i] = 0xFFFFFF;
    }
    draw.job.cpu_lighting = true;
    // Computed from the registers, so it comes after the last register write; true because this
    // vertex type carries a colour.
    draw.job.light_block = build_light_block(true, r);
    stage_all(state, draw);
}
BENCHMARK(BM_StageLitFourDirectionalLights)->Unit(benchmark::kMicrosecond);

void BM_VertexCacheKey(benchmark::State& state) {
    Draw draw((7 << 2) | (3 << 7), true); // 16 bytes a vertex
    const std::uint64_t bytes = std::uint64_t{vertices} * draw.job.layout.vertex_size;
    VertexCacheKey key;
    for (auto _ : state) {
        build_vertex_cache_key(key, draw.memory, vertex_address, 0, true, draw.job.vertex_data, bytes, {},
                               draw.job.layout, vertices, draw.job.registers);
        benchmark::DoNotOptimize(key.data_hash);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_VertexCacheKey)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
