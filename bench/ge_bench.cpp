// The executor's cost per state command (1,000,000 of them, then END: under 5 ms on one core is the target), and the
// guest thread's wait for an enqueue followed by sceGeDrawSync of an END-only list run on the GE worker.
#include "ge/ge_executor.h"
#include "ge/ge_worker.h"
#include "hle/kernel/install_profile.h"
#include "runtime/hle_dispatch.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

constexpr std::uint32_t list_address = 0x08800000;
constexpr std::uint32_t state_commands = 1'000'000;

// State commands of the kinds a frame is made of: matrices, colours, texture and blend state.
void write_state_list(orvix::GuestMemory& m) {
    constexpr std::uint32_t kinds[] = {0x3B, 0x55, 0xA0, 0xB8, 0xC2, 0xC9, 0xD4, 0xDF, 0x12, 0x9C, 0x2B, 0x42};
    for (std::uint32_t i = 0; i < state_commands; ++i) {
        m.write32(list_address + 4 * i, (kinds[i % std::size(kinds)] << 24) | (i & 0xFFFFFF));
    }
    m.write32(list_address + 4 * state_commands, 0x0C000000);
}

void BM_ExecutorStateCommands(benchmark::State& state) {
    orvix::Runtime rt(0x2000000);
    write_state_list(rt.memory);
    for (auto _ : state) {
        mox::ge_run_list(rt, list_address);
    }
    state.SetItemsProcessed(state.iterations() * state_commands);
}
BENCHMARK(BM_ExecutorStateCommands)->Unit(benchmark::kMillisecond);

void BM_EnqueueAndDrawSyncThroughTheWorker(benchmark::State& state) {
    orvix::Runtime rt(0x2000000);
    mox::install_profile(rt, 0x08900000);
    rt.memory.write32(list_address, 0x0C000000);
    orvix::AllegrexContext& ctx = rt.context();
    std::vector<double> waits;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        ctx.gpr[orvix::reg::a0] = list_address;
        ctx.gpr[orvix::reg::a2] = 0xFFFFFFFF;
        orvix::call_hle(rt, "sceGe_user", 0xAB49E76A, ctx); // sceGeListEnQueue
        orvix::call_hle(rt, "sceGe_user", 0xB287BD61, ctx); // sceGeDrawSync
        waits.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
    }
    mox::stop_ge_worker();
    std::sort(waits.begin(), waits.end());
    state.counters["median_us"] = waits[waits.size() / 2];
    state.counters["p99_us"] = waits[std::min(waits.size() - 1, waits.size() * 99 / 100)];
}
BENCHMARK(BM_EnqueueAndDrawSyncThroughTheWorker)->Unit(benchmark::kMicrosecond)->Iterations(20000);

} // namespace

BENCHMARK_MAIN();
