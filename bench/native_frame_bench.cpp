// A frame of the bundled demo (a clear, a lit and textured cube, CLUT4 text sprites and the pad's square), built by
// the demo's own list code, through the executor and the primitive path on the native Direct3D 12 path against the
// fake device: the time per GE draw to key, prepare, decode, record and merge, the batches the frame ends with, and
// the vertices recorded per second. The end of the frame only empties the staging (nothing is replayed). The decode
// workers come from ORVIX_GE_DECODE_THREADS (read once): run it with 0 and with 4.
#include "dx12/fake/fake_device_api.h"
#include "dx12/ge_backend.h"
#include "dx12/ge_device.h"
#include "dx12/ge_state.h"
#include "ge/decode_ring.h"
#include "ge/ge_executor.h"
#include "runtime/runtime.h"
#include "shell/config.h"

extern "C" {
#include "guest/samples/demo/demo_scene.h"
}

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace mox;

constexpr std::uint32_t demo_list_address = 0x08900000;
constexpr std::uint32_t demo_data_address = 0x08910000;
constexpr std::uint32_t demo_vertices_address = 0x08920000;

// The demo's list of frame 100 into the first colour buffer, with its data blocks at their guest addresses.
void write_demo_frame(orvix::GuestMemory& memory) {
    static DemoSceneData data;
    static DemoFrameVertices vertices;
    static unsigned int list[DEMO_LIST_WORDS];
    demo_scene_init(&data);
    const DemoFrame frame{100, 100, 400, 200, DEMO_FRAME_BUFFER_0};
    const unsigned int* end = demo_scene_list(list, demo_data_address, &vertices, demo_vertices_address, &frame);
    const auto copy = [&](std::uint32_t address, const void* bytes, std::size_t size) {
        std::memcpy(memory.host_pointer(address, size), bytes, size);
    };
    copy(demo_data_address, &data, sizeof data);
    copy(demo_vertices_address, &vertices, sizeof vertices);
    copy(demo_list_address, list, static_cast<std::size_t>(end - list) * 4);
}

void BM_NativeDemoFrame(benchmark::State& state) {
    FakeDx12Api fake;
    set_dx12_device_api(&fake);
    Config& config = get_config();
    config.loaded = true;
    config.Rendering.Backend = GeBackend::DirectX12;
    config.Rendering.NativeGE = true;
    config.Rendering.HardwareTransform = true;
    config.Rendering.InternalResolution.mode = ResolutionMode::PSP;
    std::string error;
    if (!initialize_ge_backend(error) || dx12_ge_backend_mode() != 1) {
        state.SkipWithError(("the renderer did not start on the fake: " + error).c_str());
        set_dx12_device_api(nullptr);
        return;
    }
    orvix::Runtime rt(0x2000000);
    write_demo_frame(rt.memory);
    ensure_vertex_decode_pool();
    Dx12GeState& s = dx12_ge_state();
    const Dx12GeStatus before = dx12_ge_status();
    std::size_t batches = 0;
    for (auto _ : state) {
        ge_run_list(rt, demo_list_address);
        batches = s.batches.size();
        benchmark::DoNotOptimize(s.batches.data());
        clear_frame_staging();
    }
    const Dx12GeStatus after = dx12_ge_status();
    const double frames = static_cast<double>(state.iterations());
    const double draws = static_cast<double>(after.draws - before.draws) / frames;
    state.counters["per_draw"] =
        benchmark::Counter(draws, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["draws_per_frame"] = draws;
    state.counters["batches_per_frame"] = static_cast<double>(batches);
    state.counters["vertices"] = benchmark::Counter(static_cast<double>(after.vertices - before.vertices),
                                                    benchmark::Counter::kIsRate);
    state.counters["decode_workers"] = vertex_decode_workers();
    if (after.vertex_overflows != before.vertex_overflows) {
        state.SkipWithError("a draw did not fit the frame budget");
    }
    release_dx12_objects();
    set_dx12_device_api(nullptr);
}
BENCHMARK(BM_NativeDemoFrame)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
