// Cost of the dispatcher's hot paths: a top-level dispatch through the unit table (and through the flat table) to a
// trivial guest function, and a chained call into another unit's body. Also counts heap allocations made while
// dispatching, which must stay at zero.
#include "runtime/chain.h"
#include "runtime/run_loop.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace orvix;

constexpr std::uint32_t unit0 = 0x08804000;
constexpr std::uint32_t unit1 = 0x08808000;
constexpr std::uint32_t plain = 0x08A00000;
constexpr std::uint64_t dispatches_per_run = 1'000'000;

// Walks the words of unit 0.
void trivial_thunk(Runtime&, AllegrexContext& ctx) { ctx.pc = unit0 + ((ctx.pc + 4) & 0x3FFC); }
bool trivial_body(Runtime&, AllegrexContext& ctx, std::uint16_t, HotState*) {
    ctx.pc = ctx.gpr[reg::ra];
    return true;
}
void trivial_function(Runtime&, AllegrexContext& ctx) { ctx.pc = plain + ((ctx.pc + 4) & 0xFC); }
void no_tick(Runtime&, AllegrexContext&) {}

Runtime& shared_runtime() {
    static Runtime* rt = [] {
        auto* r = new Runtime(0x2000000);
        r->register_unit(0, unit0, 0x4000, &trivial_thunk, &trivial_body);
        r->register_unit(1, unit1, 0x4000, &trivial_thunk, &trivial_body);
        r->register_function(unit0, &trivial_thunk, "recomp_unit_0000");
        r->register_function(unit1, &trivial_thunk, "recomp_unit_0001");
        for (std::uint32_t a = plain; a < plain + 0x100; a += 4) {
            r->register_function(a, &trivial_function, "plain");
        }
        return r;
    }();
    return *rt;
}

void report(benchmark::State& state, std::uint64_t per_iteration, std::uint64_t allocs_before) {
    state.counters["ns_per_dispatch"] =
        benchmark::Counter(static_cast<double>(per_iteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_dispatch"] =
        static_cast<double>(allocations.load() - allocs_before) /
        static_cast<double>(per_iteration * static_cast<std::uint64_t>(state.iterations()));
}

void run_dispatches(benchmark::State& state, std::uint32_t entry, bool slicing) {
    Runtime& rt = shared_runtime();
    set_time_slice(slicing ? &no_tick : nullptr, slicing ? 256 : 0);
    run(rt, entry, 16); // warm the switches and the stop text
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        run(rt, entry, dispatches_per_run);
    }
    // The stop reason formatted once per run at the cap is the only allocation: about 1e-6 per dispatch.
    report(state, dispatches_per_run, before);
    set_time_slice(nullptr, 0);
}

void BM_TopLevelDispatchUnitTable(benchmark::State& state) { run_dispatches(state, unit0, false); }
void BM_TopLevelDispatchUnitTableWithSlices(benchmark::State& state) { run_dispatches(state, unit0, true); }
void BM_TopLevelDispatchFlatTable(benchmark::State& state) { run_dispatches(state, plain, false); }

void BM_ChainedCall(benchmark::State& state) {
    Runtime& rt = shared_runtime();
    set_time_slice(&no_tick, 256);
    HotState hot = make_hot_state(rt);
    AllegrexContext& ctx = rt.context();
    ctx.gpr[reg::ra] = unit0 + 8;
    const std::uint64_t before = allocations.load();
    for (auto _ : state) {
        ctx.pc = unit1;
        benchmark::DoNotOptimize(chain_call(rt, ctx, &hot));
    }
    report(state, 1, before);
    set_time_slice(nullptr, 0);
}

BENCHMARK(BM_TopLevelDispatchUnitTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopLevelDispatchUnitTableWithSlices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopLevelDispatchFlatTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainedCall);

} // namespace

BENCHMARK_MAIN();
