// Host time to mix one second of guest sound from eight stereo 44,100 Hz channels, 512-frame blocks submitted at
// their guest times and the pump run at every vertical blank, into a device that plays nothing and keeps about six
// blocks queued. core_percent is that time over one second: the share of one core that sound takes.
#include "base/steady_clock.h"
#include "hle/media/audio_host.h"
#include "platform/services.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

using namespace mox;

class NullSound final : public platform::SoundDevice {
public:
    std::uint32_t open(std::uint32_t count) override {
        prepared_.assign(count, false);
        done_.assign(count, false);
        return 0;
    }
    std::uint32_t prepare(std::uint32_t block, const std::int16_t* samples, std::uint32_t) override {
        benchmark::DoNotOptimize(samples);
        prepared_[block] = true;
        done_[block] = false;
        return 0;
    }
    std::uint32_t write(std::uint32_t block) override {
        queued_.push_back(block);
        if (queued_.size() > 6) { // the oldest has played
            done_[queued_.front()] = true;
            queued_.pop_front();
        }
        return 0;
    }
    std::uint32_t unprepare(std::uint32_t block) override {
        prepared_[block] = false;
        return 0;
    }
    bool prepared(std::uint32_t block) override { return prepared_[block]; }
    bool done(std::uint32_t block) override { return done_[block]; }
    void pause() override {}
    void restart() override {}
    void reset() override {}
    void close() override {}

private:
    std::vector<bool> prepared_, done_;
    std::deque<std::uint32_t> queued_;
};

constexpr std::uint32_t block_frames = 512;
constexpr std::uint32_t channels = 8;
constexpr std::uint64_t vblank_us = 16683;

void BM_MixEightChannels(benchmark::State& state) {
    NullSound sound;
    platform::Services services;
    services.sound = &sound;
    platform::install_services(services);

    std::array<std::vector<std::int16_t>, channels> blocks;
    for (std::uint32_t c = 0; c < channels; ++c) {
        for (std::uint32_t i = 0; i < block_frames * 2; ++i) {
            blocks[c].push_back(static_cast<std::int16_t>((i * (c + 3) * 97) % 8000 - 4000));
        }
    }
    std::uint64_t block = 0; // guest time runs on across iterations
    std::uint64_t next_vblank = vblank_us;
    const std::int64_t begin_ns = orvix::steady_clock_now_ns();
    for (auto _ : state) {
        for (std::uint32_t k = 0; k < 86; ++k, ++block) { // one second
            const std::uint64_t t = block * block_frames * 1000000 / 44100;
            while (next_vblank <= t) {
                audio_host_tick(next_vblank);
                next_vblank += vblank_us;
            }
            for (std::uint32_t c = 0; c < channels; ++c) {
                audio_host_submit(blocks[c], block_frames, true, 0x8000, 0x6000, 44100, c, t, t);
            }
        }
    }
    const double host_seconds = static_cast<double>(orvix::steady_clock_now_ns() - begin_ns) / 1e9;
    state.counters["core_percent"] = 100.0 * host_seconds / static_cast<double>(state.iterations());
    audio_host_shutdown();
    platform::install_services({});
}
BENCHMARK(BM_MixEightChannels)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
