// The host's sound device as the mixer drives it: blocks written while paused wait, playing drains them in real time
// and marks them done, reset drops the rest, and a device that cannot be had answers "no such device".
#include "platform/services.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvix::test::ScopedEnv;
using Clock = std::chrono::steady_clock;

// A frame is two 16-bit samples, so a block takes 512 * 4 = 2048 bytes, and the 86 blocks hold
// 44032 frames.
constexpr std::uint32_t block_frames = 512;
constexpr std::uint32_t blocks = 86; // just under a second at 44,100 Hz

// One device shared by the tests, so a test that opens it has to close it again for the next.
mox::platform::SoundDevice& device() { return *mox::platform::native_services().sound; }

// Block b's samples: frame i of the whole stream is (n, -n) with n = 1 + i % 20000, never silence.
std::vector<std::vector<std::int16_t>> stream() {
    std::vector<std::vector<std::int16_t>> out(blocks, std::vector<std::int16_t>(block_frames * 2));
    for (std::uint32_t b = 0; b < blocks; ++b) {
        for (std::uint32_t i = 0; i < block_frames; ++i) {
            // The count runs on across blocks, so a lost or swapped block changes the data. Frame
            // 20000 (block 39, frame 32) starts again at 1, and the highest value, 20000, fits in
            // 16 bits with either sign.
            const auto n = static_cast<std::int16_t>(1 + (b * block_frames + i) % 20000);
            out[b][i * 2] = n;
            out[b][i * 2 + 1] = static_cast<std::int16_t>(-n);
        }
    }
    return out;
}

bool all_done(mox::platform::SoundDevice& d, std::uint32_t count) {
    for (std::uint32_t b = 0; b < count; ++b) {
        if (!d.done(b)) {
            return false;
        }
    }
    return true;
}

// Has the same name as the platform's interface, which is therefore written with its full
// namespace in the tests.
class SoundDevice : public ::testing::Test {
protected:
#ifdef _WIN32
    void SetUp() override {
        ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr)
            << "waveOut needs the PulseAudio null sink that scripts/test starts";
    }
#endif
    // Plays the stream and returns how long it took from the restart until every block was done.
    double play(mox::platform::SoundDevice& d, const std::vector<std::vector<std::int16_t>>& samples) {
        // Queues the whole stream while the device is paused; the caller must have opened and
        // paused it. Each block is prepared before it is written, and its length is given in
        // bytes.
        for (std::uint32_t b = 0; b < blocks; ++b) {
            EXPECT_EQ(d.prepare(b, samples[b].data(), block_frames * 4), 0u);
            EXPECT_TRUE(d.prepared(b));
            EXPECT_FALSE(d.done(b));
            EXPECT_EQ(d.write(b), 0u);
        }
        // A block lasts about 11.6 ms, so a device that ignored the pause would have finished the
        // first one long before this ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(d.done(0)) << "a paused device played";
        const auto start = Clock::now();
        d.restart();
        // The limit keeps a stuck device from hanging the test; the caller then fails on its own
        // checks of all_done or the time.
        while (!all_done(d, blocks) && Clock::now() - start < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

TEST_F(SoundDevice, PlaysASecondInRealTimeAndClosesCleanly) {
#ifndef _WIN32
    // SDL looks at this variable when audio is opened, so it is set before open(). The dummy
    // driver takes sound at its real pace without any hardware.
    ScopedEnv driver("SDL_AUDIODRIVER", std::string("dummy"));
#endif
    mox::platform::SoundDevice& d = device();
    ASSERT_EQ(d.open(blocks), 0u);
    d.pause();
    const auto samples = stream();
    const double seconds = play(d, samples);
    std::printf("%u blocks (%.3f s of sound) played in %.3f s\n", blocks, blocks * 512 / 44100.0, seconds);
    EXPECT_TRUE(all_done(d, blocks));
    // The stream holds 0.998 s of sound. A much shorter time would mean blocks marked done without
    // being played; the upper bound leaves room for a busy machine.
    EXPECT_GT(seconds, 0.7);
    EXPECT_LT(seconds, 3.0);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        // Works because every block is done; the reset test shows a queued block being refused.
        EXPECT_EQ(d.unprepare(b), 0u);
        EXPECT_FALSE(d.prepared(b));
    }
    d.close();
}

TEST_F(SoundDevice, ResetMarksEveryWrittenBlockDone) {
#ifndef _WIN32
    ScopedEnv driver("SDL_AUDIODRIVER", std::string("dummy"));
#endif
    mox::platform::SoundDevice& d = device();
    ASSERT_EQ(d.open(4), 0u);
    d.pause();
    const auto samples = stream();
    for (std::uint32_t b = 0; b < 4; ++b) {
        ASSERT_EQ(d.prepare(b, samples[b].data(), block_frames * 4), 0u);
        ASSERT_EQ(d.write(b), 0u);
    }
    EXPECT_NE(d.unprepare(0), 0u); // still the device's
    // The four blocks last about 46 ms, so with reset() following at once, finding them all done
    // means that reset released what was still queued.
    d.restart();
    d.reset();
    EXPECT_TRUE(all_done(d, 4));
    for (std::uint32_t b = 0; b < 4; ++b) {
        EXPECT_EQ(d.unprepare(b), 0u);
    }
    d.close();
}

#ifndef _WIN32
TEST_F(SoundDevice, SdlsDiskDriverWritesWhatWasPlayed) {
    // The clock count in the name keeps separate runs from sharing a file.
    const fs::path file =
        fs::temp_directory_path() / ("mox_sound_disk_" + std::to_string(Clock::now().time_since_epoch().count()));
    ScopedEnv driver("SDL_AUDIODRIVER", std::string("disk"));
    ScopedEnv out("SDL_DISKAUDIOFILE", file.string());
    mox::platform::SoundDevice& d = device();
    ASSERT_EQ(d.open(blocks), 0u);
    d.pause();
    const auto samples = stream();
    play(d, samples);
    // Closed before the file is read, so that the driver has finished writing it.
    d.close();
    const std::string bytes = orvix::test::read_bytes(file);
    std::string sounding;
    // Goes through the file one stereo frame (4 bytes) at a time and drops silent frames, which
    // the device writes when it has nothing to play. The stream has no silent frame, so none of
    // its own data is lost.
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        if (bytes.compare(at, 4, std::string(4, '\0')) != 0) {
            sounding.append(bytes, at, 4);
        }
    }
    std::string expected;
    for (const auto& block : samples) {
        expected.append(reinterpret_cast<const char*>(block.data()), block.size() * 2);
    }
    // Compared inside EXPECT_TRUE so that a mismatch does not print both strings of 176128 bytes.
    EXPECT_TRUE(sounding == expected);
    fs::remove(file);
}

TEST_F(SoundDevice, NoDriverIsNoDevice) {
    // SDL knows no driver of this name, so opening audio fails whatever hardware the machine has.
    ScopedEnv driver("SDL_AUDIODRIVER", std::string("no-such-driver"));
    EXPECT_EQ(device().open(4), mox::platform::sound_bad_device);
    EXPECT_NE(device().prepare(0, nullptr, 0), 0u);
}
#endif

} // namespace
