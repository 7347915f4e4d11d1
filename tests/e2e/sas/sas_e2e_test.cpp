// The SAS guest program's MoxNative as a process: the grains it rendered and played through sceAudio, against the
// mixer's arithmetic for its two voices, in the file it wrote and in the host's WAV capture.
#include "tests/e2e/audio/sound_run.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mox::test::Env;
using orvix::test::native_path;
using orvix::test::ScopedEnv;

constexpr std::uint32_t grain = 512;
constexpr std::uint32_t frames = 5 * grain;
constexpr std::uint32_t key_off_frame = 3 * grain;
constexpr std::int64_t full = 0x40000000;

// ((volume x height) >> 30) x d >> 12: one voice's share of one output sample.
std::int64_t share(std::int64_t volume, std::int64_t height, std::int64_t d) {
    return ((volume * height) >> 30) * d >> 12;
}

// The built-in envelope: 0x8000000 a sample up to full height while keyed on, 0x2000000 a sample down once keyed off;
// 0 once the voice has stopped.
std::int64_t builtin_height(std::uint32_t n, std::uint32_t key_off) {
    if (n < key_off) {
        return std::min<std::int64_t>((n + 1) * std::int64_t{0x8000000}, full);
    }
    const std::int64_t h = full - (n - key_off + 1) * std::int64_t{0x2000000};
    return h >= 0x2000000 ? h : 0;
}

// The program's grains as the mixer must render them: voice 0 loops 56 VAG samples ((m + 8) mod 16 - 8) x 1,024 at
// volumes 4,096 and 2,048 and is keyed off at frame 1,536; voice 1 is noise at clock 63 (a new level every sample) at
// volume 1,024 on both sides.
std::string expected_grains() {
    std::vector<std::int16_t> samples;
    std::uint32_t lfsr = 0x13579BDF;
    for (std::uint32_t n = 0; n < frames; ++n) {
        const std::int64_t d = ((static_cast<std::int64_t>(n % 56) + 8) % 16 - 8) * 1024;
        const std::int64_t h0 = builtin_height(n, key_off_frame);
        lfsr = lfsr >> 1 | ((lfsr ^ lfsr >> 1 ^ lfsr >> 21 ^ lfsr >> 31) & 1) << 31;
        const std::int64_t noise = (lfsr & 1) != 0 ? 12288 : -12288;
        const std::int64_t h1 = builtin_height(n, frames);
        const std::int64_t left = share(4096, h0, d) + share(1024, h1, noise);
        const std::int64_t right = share(2048, h0, d) + share(1024, h1, noise);
        samples.push_back(static_cast<std::int16_t>(std::clamp<std::int64_t>(left, -32768, 32767)));
        samples.push_back(static_cast<std::int16_t>(std::clamp<std::int64_t>(right, -32768, 32767)));
    }
    std::string bytes(samples.size() * 2, '\0');
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

class Sas : public ::testing::Test {
protected:
    Sas() {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game");
    }

    fs::path dir_ = fs::path(SAS_WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    ScopedEnv config_{"ORVIX_CONFIG", native_path(fs::path(SAS_WORK_DIR) / "no-such-settings.ini")};
    ScopedEnv backend_{"ORVIX_GE_BACKEND", std::string("software")};
    ScopedEnv tick_{"ORVIX_TIME_TICK_DISPATCHES", std::string("0")};
    ScopedEnv display_{"DISPLAY", std::nullopt};
    ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(Sas, TheCaptureHoldsExactlyTheGrainsOfTheVoices) {
    const fs::path wav = dir_ / "capture.wav";
    Env env = mox::test::sound_device("dummy");
    env.emplace_back("ORVIX_AUDIO_WAV", native_path(wav));
    env.emplace_back("ORVIX_SAS_DIAG", "1");
    const orvix::test::ProcessOutcome r = mox::test::run_moxnative(SAS_EXE, SAS_PRX, dir_, env);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(orvix::test::read_text(dir_ / "game" / "out.txt"), orvix::test::read_text(SAS_EXPECTED)) << r.err;

    const std::string grains = orvix::test::read_bytes(dir_ / "game" / "sas.raw");
    ASSERT_EQ(grains.size(), std::size_t{frames} * 4);
    EXPECT_TRUE(grains == expected_grains()) << "the rendered grains differ from the mixer's arithmetic";
    mox::test::expect_capture_of(wav, expected_grains());

    for (const char* line :
         {"[sas] keyon voice=0 type=1 pitch=4096 loop=1\n", "[sas] keyon voice=1 type=2 pitch=4096 loop=0\n",
          "[sas] core call=1 voices=2 dry=1 wet=0 effect_type=-1 grain=512\n",
          "[sas] keyoff voice=0 loop=1 release_mode=1 release_rate=0 height=1073741824\n",
          "[sas] core call=5 voices=1 dry=1 wet=0 effect_type=-1 grain=512\n"}) {
        EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    }
}

} // namespace
