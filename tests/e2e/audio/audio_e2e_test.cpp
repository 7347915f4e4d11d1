// The audio guest program's MoxNative as a process: what the host played and captured against the PCM the program
// wrote, the same guest timing without a sound device, and the capture of a run that ends in an error.
#include "tests/e2e/audio/sound_run.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mox::test::Env;
using mox::test::expect_capture_of;
using mox::test::sound_device;
using orvix::test::native_path;
using orvix::test::ScopedEnv;

constexpr std::size_t pcm_bytes = 6 * 512 * 4; // six blocks of 512 stereo frames

struct Outcome {
    fs::path dir;
    orvix::test::ProcessOutcome outcome;
};

#ifndef _WIN32
// The stereo frames that are not silence, as bytes.
std::string sounding_frames(const std::string& pcm) {
    std::string out;
    for (std::size_t at = 0; at + 4 <= pcm.size(); at += 4) {
        if (pcm.compare(at, 4, std::string(4, '\0')) != 0) {
            out.append(pcm, at, 4);
        }
    }
    return out;
}
#endif

class Audio : public ::testing::Test {
protected:
    Audio() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(AUDIO_WORK_DIR) / info->name();
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game");
    }

    Outcome run(const char* exe, const char* prx, const Env& env) {
        return {dir_, mox::test::run_moxnative(exe, prx, dir_, env)};
    }

    fs::path dir_;
    ScopedEnv config_{"ORVIX_CONFIG", native_path(fs::path(AUDIO_WORK_DIR) / "no-such-settings.ini")};
    ScopedEnv backend_{"ORVIX_GE_BACKEND", std::string("software")};
    ScopedEnv tick_{"ORVIX_TIME_TICK_DISPATCHES", std::string("0")};
    ScopedEnv diag_{"ORVIX_AUDIO_DIAG", std::string("1")};
    ScopedEnv display_{"DISPLAY", std::nullopt};
    ScopedEnv wayland_{"WAYLAND_DISPLAY", std::nullopt};
};

TEST_F(Audio, TheHostPlaysAndCapturesTheProgramsPcmBitForBit) {
    const fs::path disk = dir_ / "disk.raw";
    const fs::path wav = dir_ / "capture.wav";
    Env env = sound_device("disk");
    env.emplace_back("SDL_DISKAUDIOFILE", native_path(disk));
    env.emplace_back("ORVIX_AUDIO_WAV", native_path(wav));
    const Outcome r = run(AUDIO_EXE, AUDIO_PRX, env);
    const std::string& err = r.outcome.err;
    ASSERT_EQ(r.outcome.exit_code, 0) << err;
    EXPECT_EQ(orvix::test::read_text(r.dir / "game" / "out.txt"), orvix::test::read_text(AUDIO_EXPECTED)) << err;
    EXPECT_NE(err.find("[audio-host] waveOut 44100Hz stereo block_frames=512 blocks=24 prebuffer_blocks=6 "
                       "prebuffer_ms=69\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[audio-host] waveOut started with 6 prebuffered blocks\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("failed"), std::string::npos) << err;

    const std::string pcm = orvix::test::read_bytes(r.dir / "game" / "pcm.raw");
    ASSERT_EQ(pcm.size(), pcm_bytes);
    expect_capture_of(wav, pcm);
#ifndef _WIN32
    // The device played the same samples, with silence wherever it waited.
    EXPECT_TRUE(sounding_frames(orvix::test::read_bytes(disk)) == pcm) << "the disk driver's output differs";
#endif
}

// Run with the device taken away in the environment the test starts in (its own CTest case).
TEST_F(Audio, WithoutASoundDeviceTheProgramRunsOnSilentlyWithTheSameTiming) {
    ASSERT_NE(std::getenv("MOX_TEST_NO_SOUND_DEVICE"), nullptr) << "run through the test audio_without_a_sound_device";
    const fs::path wav = dir_ / "capture.wav";
    const Outcome r = run(AUDIO_EXE, AUDIO_PRX, {{"ORVIX_AUDIO_WAV", native_path(wav)}});
    ASSERT_EQ(r.outcome.exit_code, 0) << r.outcome.err;
    EXPECT_EQ(orvix::test::read_text(r.dir / "game" / "out.txt"), orvix::test::read_text(AUDIO_EXPECTED));
    EXPECT_NE(r.outcome.err.find("[audio-host] waveOutOpen failed code=2\n"), std::string::npos) << r.outcome.err;
    EXPECT_FALSE(fs::exists(wav)); // no device, no capture
}

TEST_F(Audio, ARunThatEndsInAnErrorStillFinishesItsCapture) {
    const fs::path wav = dir_ / "capture.wav";
    Env env = sound_device("dummy");
    env.emplace_back("ORVIX_AUDIO_WAV", native_path(wav));
    const Outcome r = run(AUDIO_FAULT_EXE, AUDIO_FAULT_PRX, env);
    EXPECT_EQ(r.outcome.exit_code, 1);
    EXPECT_NE(r.outcome.err.find("MoxNative error: "), std::string::npos) << r.outcome.err;
    const std::string pcm = orvix::test::read_bytes(r.dir / "game" / "pcm.raw");
    ASSERT_EQ(pcm.size(), pcm_bytes);
    expect_capture_of(wav, pcm);
}

} // namespace
