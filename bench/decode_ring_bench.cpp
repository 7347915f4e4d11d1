// Vertices staged per second through the vertex-decode ring with 0, 1 and 4 workers: a frame of 1,000 draws of 300
// lit vertices (8888 colour, float normal and position, two directional lights on the CPU), each draw filled,
// published and drained as the GE thread does, then the whole ring drained. The commit step only counts.
#include "ge/decode_ring.h"
#include "ge/vertex_lighting.h"
#include "ge/vertex_type.h"
#include "runtime/guest_memory.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <string>

namespace {

using namespace mox;

constexpr std::uint32_t vertex_address = 0x08800000;
constexpr std::uint32_t vertex_type = 0x1FC; // 8888 colour, float normal, float position
constexpr std::uint32_t vertices_per_draw = 300;
constexpr std::uint32_t draws = 1000;

// Keeps the upper 24 bits of the float and drops the lowest 8 of its mantissa: 1.0f, 0x3F800000,
// is stored as 0x3F8000.
void set_float(GeRegisterFile& r, std::size_t reg, float f) { r.words[reg] = std::bit_cast<std::uint32_t>(f) >> 8; }

// Writes twelve words from first on: a 3x3 identity, then a zero translation. Unlike set_float, it
// stores all 32 bits of each float.
void set_identity(GeMatrixState& m, std::size_t first) {
    const float values[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    for (const float f : values) {
        m.words[first++] = std::bit_cast<std::uint32_t>(f);
    }
}

// Writes the vertices of all draws to guest memory once and prepares one job as a template; the
// timed loop then copies that template into ring slots, changing just the vertex address and
// pointer.
void BM_DecodeRingFrame(benchmark::State& state) {
    orvix::GuestMemory memory(0x2000000);
    GeDecodeJob job;
    std::string error;
    // This has to come first: the layout it fills supplies the vertex size and the offsets used
    // for the writes below.
    if (!decode_vertex_type(vertex_type, job.layout, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::uint32_t size = job.layout.vertex_size;
    for (std::uint32_t i = 0; i < draws * vertices_per_draw; ++i) {
        const std::uint32_t a = vertex_address + i * size;
        // The low byte runs from 0x80 to 0xBF and starts again every 64 vertices, with no carry
        // into the next byte.
        memory.write32(a + job.layout.color_offset, 0xFF808080u + (i & 0x3F));
        const float normal[3] = {0.3f, 0.5f, 0.8f};
        const float position[3] = {static_cast<float>(i % 100), 1.0f, 2.0f};
        for (int k = 0; k < 3; ++k) {
            memory.write32(a + job.layout.normal_offset + 4 * k, std::bit_cast<std::uint32_t>(normal[k]));
            memory.write32(a + job.layout.position_offset + 4 * k, std::bit_cast<std::uint32_t>(position[k]));
        }
    }
    job.registers.words[0x17] = 1;
    job.registers.words[0x53] = 3;
    job.registers.words[0x5C] = 0x202020;
    job.registers.words[0x5D] = 0xFF;
    job.registers.words[0x58] = 0xFF;
    for (std::uint32_t i = 0; i < 2; ++i) {
        job.registers.words[0x18 + i] = 1;
        // Each light takes three consecutive registers: light 0 fills 0x63 to 0x65 with (0, 1,
        // 0.5), light 1 fills 0x66 to 0x68 with (0.3, 1, 0.5).
        set_float(job.registers, 0x63 + 3 * i, 0.3f * static_cast<float>(i));
        set_float(job.registers, 0x64 + 3 * i, 1);
        set_float(job.registers, 0x65 + 3 * i, 0.5f);
        job.registers.words[0x90 + 3 * i] = 0xC0C0C0;
    }
    set_identity(job.matrices, GeMatrixState::world);
    job.memory = &memory;
    // Built from the registers, so it must come after they are set.
    job.light_block = build_light_block(true, job.registers);
    job.cpu_lighting = true;
    job.contiguous = true;
    job.decode_count = vertices_per_draw;
    job.prim_type = 3;
    job.prim_count = vertices_per_draw;

    // Declared before the ring because its commit step holds references to both counts.
    std::uint64_t committed = 0;
    std::uint64_t failed = 0;
    DecodeRing ring(run_decode_job, [&](GeDecodeJob& j) {
        ++committed;
        failed += j.failed;
    });
    ring.start(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        for (std::uint32_t d = 0; d < draws; ++d) {
            GeDecodeJob& slot = ring.acquire();
            slot.memory = job.memory;
            slot.registers = job.registers;
            slot.matrices = job.matrices;
            slot.layout = job.layout;
            slot.light_block = job.light_block;
            slot.cpu_lighting = true;
            slot.contiguous = true;
            slot.decode_count = vertices_per_draw;
            slot.prim_type = 3;
            slot.prim_count = vertices_per_draw;
            // Each draw reads its own 300 vertices: draw 2 starts at vertex 600.
            slot.vertex_address = vertex_address + d * vertices_per_draw * size;
            slot.vertex_data = memory.host_pointer(slot.vertex_address, vertices_per_draw * size);
            // Cleared for each draw, so that a result left in the slot by an earlier one is not
            // counted again.
            slot.failed = false;
            slot.error.clear();
            ring.publish(0x44000);
            ring.drain(false);
        }
        // Inside the timed loop, so that an iteration includes finishing its last draws and not
        // just publishing them.
        ring.drain(true);
    }
    ring.stop();
    if (failed != 0) {
        state.SkipWithError("a decode job failed");
    }
    // Counts vertices, not draws: 1,000 committed draws are 300,000 items.
    state.SetItemsProcessed(static_cast<std::int64_t>(committed) * vertices_per_draw);
}
// The argument is the worker count passed to ring.start. Rates use wall time because the main
// thread's CPU time would leave out the work done by the workers.
BENCHMARK(BM_DecodeRingFrame)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
