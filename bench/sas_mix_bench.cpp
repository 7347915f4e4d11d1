// Host time to render one second of sound from all 32 voices of the sceSasCore mixer through its render call: 24
// looping VAG voices at different pitches over blocks of every filter and 8 noise voices, all at full envelope
// height, half of them sending into the delay effect with feedback. core_percent is that time over one second: the
// share of one core that the mixer takes.
#include "base/steady_clock.h"
#include "hle/media/sas_calls.h"
#include "hle/media/sas_core.h"
#include "runtime/runtime.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <initializer_list>

namespace {

using namespace mox;
namespace reg = orvix::reg;

constexpr std::uint32_t core_block = 0x09000000;
constexpr std::uint32_t vag_data = 0x09001000;
constexpr std::uint32_t output = 0x09100000;
constexpr std::uint32_t vag_blocks = 64;

// v0 of handler with a0, a1, ... from args.
std::uint32_t call(orvix::Runtime& rt, void (*handler)(orvix::Runtime&, orvix::AllegrexContext&),
                   std::initializer_list<std::uint32_t> args) {
    orvix::AllegrexContext& ctx = rt.context();
    int r = reg::a0;
    for (const std::uint32_t a : args) {
        ctx.gpr[r++] = a;
    }
    handler(rt, ctx);
    return ctx.gpr[reg::v0];
}

// Blocks of every shift and filter, the first one marked as the loop start.
void put_vag_data(orvix::Runtime& rt) {
    for (std::uint32_t b = 0; b < vag_blocks; ++b) {
        std::uint8_t block[16] = {};
        block[0] = static_cast<std::uint8_t>((b % 16) << 4 | (4 + b % 9));
        block[1] = b == 0 ? 6 : 0;
        for (std::uint32_t j = 2; j < 16; ++j) {
            block[j] = static_cast<std::uint8_t>(b * 37 + j * 11);
        }
        rt.memory.copy_in(vag_data + 16 * b, block, 16);
    }
}

void set_up_voices(orvix::Runtime& rt, std::uint32_t grain) {
    call(rt, sceSasInit, {core_block, grain, 32, 0, 44100});
    for (std::uint32_t v = 0; v < sas_voice_count; ++v) {
        if (v < 24) {
            call(rt, sceSasSetVoice, {core_block, v, vag_data, 16 * vag_blocks, 1});
            call(rt, sceSasSetPitch, {core_block, v, 1024 + v * 512}); // 0.25 to 3.25 times the data rate
        } else {
            call(rt, sceSasSetNoise, {core_block, v, v * 2});
        }
        const std::uint32_t send = v % 2 == 0 ? 1200 : 0;
        call(rt, sceSasSetVolume, {core_block, v, 700, 500, send, send});
        call(rt, sceSasSetSimpleADSR, {core_block, v, 0x000F, 0x1FC0}); // full height, held while keyed on
        call(rt, sceSasSetKeyOn, {core_block, v});
    }
    call(rt, sceSasRevType, {core_block, 4});
    call(rt, sceSasRevParam, {core_block, 80, 90});
    call(rt, sceSasRevEVOL, {core_block, 3000, 3000});
    call(rt, sceSasRevVON, {core_block, 1, 1});
}

void BM_SasCoreThirtyTwoVoices(benchmark::State& state) {
    const auto grain = static_cast<std::uint32_t>(state.range(0));
    orvix::Runtime rt(0x2000000);
    put_vag_data(rt);
    set_up_voices(rt, grain);
    const std::uint32_t calls_per_second = (44100 + grain - 1) / grain;
    const std::int64_t begin_ns = orvix::steady_clock_now_ns();
    for (auto _ : state) {
        for (std::uint32_t k = 0; k < calls_per_second; ++k) {
            call(rt, sceSasCore, {core_block, output});
        }
        benchmark::DoNotOptimize(rt.memory.read16(output));
    }
    const double host_seconds = static_cast<double>(orvix::steady_clock_now_ns() - begin_ns) / 1e9;
    const double sound_seconds = static_cast<double>(state.iterations()) * calls_per_second * grain / 44100.0;
    state.counters["core_percent"] = 100.0 * host_seconds / sound_seconds;
    if (call(rt, sceSasGetEndFlag, {core_block}) != 0) {
        state.SkipWithError("a voice stopped playing");
    }
    reset_sas_core();
}
BENCHMARK(BM_SasCoreThirtyTwoVoices)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
