// Nanoseconds per pad read on the fake platform: a fresh sample (bindings, mouse, wheel and pad) and one served from
// the 4 ms cache; and per call of the game hooks that run every frame (a mouse axis, the record probe).
#include "platform/fake/fake_platform.h"
#include "platform/virtual_keys.h"
#include "runtime/runtime.h"
#include "shell/config.h"
#include "shell/game_patches.h"
#include "shell/input_sampling.h"
#include "shell/main_window.h"
#include "shell/mouse_look.h"

#include <benchmark/benchmark.h>

namespace {

using namespace mox;

// A focused window with W and the left mouse button down, mouse motion and a pad with both sticks deflected.
class Scene {
public:
    Scene() {
        reset_main_window_state();
        reset_input_sampling_state();
        reset_mouse_look_state();
        create_main_window();
        fake_.input.keys = {'W', platform::vk_left_button};
        fake_.pad.connected = true;
        fake_.pad.state.thumb_lx = 20000;
        fake_.pad.state.thumb_ry = -20000;
        mouse_activity_stamp();
    }
    ~Scene() {
        reset_main_window_state();
        reset_input_sampling_state();
        reset_mouse_look_state();
    }
    platform::fake::FakePlatform fake_;
};

void BM_FreshSample(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        scene.fake_.clock.advance(4'000'000);
        raw_mouse_dx.store(3);
        benchmark::DoNotOptimize(sample_input(false));
    }
}
BENCHMARK(BM_FreshSample);

void BM_CachedSample(benchmark::State& state) {
    Scene scene;
    sample_input(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sample_input(false));
    }
}
BENCHMARK(BM_CachedSample);

void BM_MouseAxisHook(benchmark::State& state) {
    Scene scene;
    float v = 0.0f;
    for (auto _ : state) {
        mouse_accumulate(2, 1);
        v = mouse_axis_x(v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_MouseAxisHook);

void BM_RecordProbe(benchmark::State& state) {
    orvix::Runtime rt(0x2000000);
    rt.memory.write8_checked(0x08B5E054, 3);
    rt.memory.write32_checked(0x08B89A10 + 3 * 368, 0x09000000);
    rt.memory.write8_checked(0x09000000 + 1336, 1);
    orvix::HotState hot{&rt,  rt.memory.ram_data, rt.memory.ram_limit8, rt.memory.ram_limit16, rt.memory.ram_limit32,
                        false};
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe_indexed_record_flag(hot));
    }
}
BENCHMARK(BM_RecordProbe);

} // namespace

BENCHMARK_MAIN();
