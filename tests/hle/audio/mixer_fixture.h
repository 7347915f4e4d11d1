#pragma once

// The host audio mixer on the fake sound device and clock: a fresh mixer per test, its switches under the test's
// control, and helpers that submit blocks at given guest times.

#include "hle/media/audio_host.h"
#include "hle/media/audio_host_state.h"
#include "platform/fake/fake_platform.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mox::test {

using orvix::test::ScopedEnv;

// A stereo block of frames frames whose frame i is (first + i, -(first + i)).
inline std::vector<std::int16_t> ramp(std::uint32_t frames, std::int16_t first = 1) {
    std::vector<std::int16_t> samples;
    for (std::uint32_t i = 0; i < frames; ++i) {
        samples.push_back(static_cast<std::int16_t>(first + static_cast<std::int32_t>(i)));
        samples.push_back(static_cast<std::int16_t>(-(first + static_cast<std::int32_t>(i))));
    }
    return samples;
}

// Owns the mixer for its lifetime: fresh at construction, shut down and fresh again at destruction.
class MixerSandbox {
public:
    MixerSandbox() {
        fresh();
        reload_audio_switches();
    }
    ~MixerSandbox() {
        audio_host_shutdown();
        fresh();
        extra_.clear();
        reload_audio_switches();
    }

    // Sets a switch and reads the switches again.
    void set_switch(const std::string& name, const std::optional<std::string>& value) {
        extra_.emplace_back(std::make_unique<ScopedEnv>(name, value));
        reload_audio_switches();
    }

    // Shuts the mixer down and starts it afresh (the device's open failure included).
    void restart_mixer() {
        audio_host_shutdown();
        fresh();
    }

    AudioHost& host() { return audio_host_state().host; }
    WaveOutDevice& out() { return audio_host_state().out; }
    platform::fake::FakeSoundDevice& device() { return platform_.sound; }

    // The earliest guest time whose guest frame is frame, with the base at base_us.
    static std::uint64_t time_of_frame(std::uint64_t frame, std::uint64_t base_us = base_us_default) {
        if (frame == 0) {
            return base_us;
        }
        return base_us + (frame * 1000000 - 500000 + audio_rate - 1) / audio_rate;
    }

    void submit(const std::vector<std::int16_t>& samples, std::uint64_t block_us, std::uint64_t now_us,
                std::uint32_t channel = 0, bool stereo = true, std::int32_t rate = 44100,
                std::uint32_t volume = 0x8000) {
        const auto frames = static_cast<std::uint32_t>(samples.size() / (stereo ? 2 : 1));
        audio_host_submit(samples, frames, stereo, volume, volume, rate, channel, block_us, now_us);
    }

    // Ring frame n (absolute), left and right.
    std::pair<std::int32_t, std::int32_t> ring_frame(std::uint64_t n) {
        const std::uint64_t i = (n % ring_frames) * 2;
        return {host().ring[i], host().ring[i + 1]};
    }

    static constexpr std::uint64_t base_us_default = 1000000;

private:
    MixerSandbox(const MixerSandbox&) = delete;
    MixerSandbox& operator=(const MixerSandbox&) = delete;

    static void fresh() {
        AudioHostState& s = audio_host_state();
        s.host = AudioHost{};
        s.out = WaveOutDevice{};
    }

    ScopedEnv audio_{"ORVIX_AUDIO", std::nullopt};
    ScopedEnv diag_{"ORVIX_AUDIO_DIAG", std::nullopt};
    ScopedEnv prebuffer_{"ORVIX_AUDIO_PREBUFFER_BLOCKS", std::nullopt};
    ScopedEnv wav_{"ORVIX_AUDIO_WAV", std::nullopt};
    ScopedEnv summary_{"ORVIX_AUDIO_SUMMARY", std::nullopt};
    std::vector<std::unique_ptr<ScopedEnv>> extra_;
    platform::fake::FakePlatform platform_;
};

class MixerFixture : public ::testing::Test, public MixerSandbox {};

} // namespace mox::test
