#pragma once

// What the end-to-end sound tests share: a MoxNative run over a game directory with its switches, the switches that
// pick the host's sound device, and the WAV capture the run leaves.

#include "tests/support/process.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace mox::test {

using Env = std::vector<std::pair<std::string, std::string>>;

inline std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// Runs exe with "--game game" in dir, whose game folder gets prx as its EBOOT.ELF, with the switches of env set.
inline orvix::test::ProcessOutcome run_moxnative(const char* exe, const char* prx, const std::filesystem::path& dir,
                                                 const Env& env) {
    std::filesystem::copy_file(prx, dir / "game" / "EBOOT.ELF", std::filesystem::copy_options::overwrite_existing);
    std::vector<std::unique_ptr<orvix::test::ScopedEnv>> scoped;
    for (const auto& [name, value] : env) {
        scoped.push_back(std::make_unique<orvix::test::ScopedEnv>(name, value));
    }
    return orvix::test::run_process(orvix::test::native_path(exe), {"--game", "game"}, dir);
}

inline bool all_zero(const std::string& bytes) { return bytes.find_first_not_of('\0') == std::string::npos; }

// The capture: a header that states its data's length, pcm from the first frame on, then only silence.
inline void expect_capture_of(const std::filesystem::path& wav, const std::string& pcm) {
    const std::string bytes = orvix::test::read_bytes(wav);
    ASSERT_GE(bytes.size(), 44u + pcm.size()) << wav;
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
    EXPECT_EQ((bytes.size() - 44) % 2048, 0u); // whole blocks
    EXPECT_TRUE(bytes.compare(44, pcm.size(), pcm) == 0) << "the capture does not start with the program's PCM";
    EXPECT_TRUE(all_zero(bytes.substr(44 + pcm.size())));
}

// The switches that pick the host's sound device: SDL's driver on Linux; on Windows waveOut, which needs a sound
// server.
inline Env sound_device(const std::string& sdl_driver) {
#ifdef _WIN32
    (void)sdl_driver;
    EXPECT_NE(std::getenv("PULSE_SERVER"), nullptr)
        << "waveOut needs the PulseAudio null sink that scripts/test starts";
    return {};
#else
    return {{"SDL_AUDIODRIVER", sdl_driver}};
#endif
}

} // namespace mox::test
