#pragma once

// The sceSasCore handlers on a runtime with the profile installed: hand-made VAG blocks in guest memory, a core
// block, an output buffer, and grains rendered and read back.

#include "hle/media/sas_calls.h"
#include "hle/media/sas_core.h"
#include "tests/hle/kernel_fixture.h"

#include <array>
#include <cstdint>
#include <vector>

namespace mox::test {

inline constexpr std::uint32_t sas_core_block = 0x09000000;
inline constexpr std::uint32_t vag_data = 0x09001000;
inline constexpr std::uint32_t sas_output = 0x09100000;
inline constexpr std::uint32_t unity = 4096;
inline constexpr std::uint32_t rate = 44100;

using VagBlock = std::array<std::uint8_t, 16>;

// A block of 28 four-bit samples (signed: -8 to 7), the low nibble first.
inline VagBlock vag_block(unsigned shift, unsigned filter, std::uint8_t flags, const std::vector<int>& nibbles) {
    VagBlock b{};
    b[0] = static_cast<std::uint8_t>(filter << 4 | shift);
    b[1] = flags;
    for (std::size_t j = 0; j < nibbles.size() && j < 28; ++j) {
        b[2 + j / 2] |= static_cast<std::uint8_t>((nibbles[j] & 0xF) << (j % 2 * 4));
    }
    return b;
}

// A block whose samples at shift 0 and filter 0 are nibble << 12 from first on: sample j of block b is
// first + j (wrapping within -8..7), so every sample tells where it came from.
inline VagBlock counting_block(int first, std::uint8_t flags = 0) {
    std::vector<int> nibbles;
    for (int j = 0; j < 28; ++j) {
        nibbles.push_back(((first + j + 8) & 15) - 8);
    }
    return vag_block(0, 0, flags, nibbles);
}

// The sample a counting block decodes to at position j.
inline std::int16_t counting_sample(int first, int j) {
    return static_cast<std::int16_t>((((first + j + 8) & 15) - 8) * 4096);
}

class SasFixture : public KernelFixture {
protected:
    SasFixture() { reset_sas_core(); }
    ~SasFixture() override {
        reset_sas_core();
        reload_sas_diag(); // as the environment is again
    }

    std::uint32_t init(std::uint32_t grain = 256, std::uint32_t mode = 0) {
        return call_now(sceSasInit, {sas_core_block, grain, 32, mode, rate});
    }

    // Blocks at vag_data; returns their size in bytes.
    std::uint32_t put_vag(const std::vector<VagBlock>& blocks, std::uint32_t at = vag_data) {
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            rt().memory.copy_in(at + static_cast<std::uint32_t>(16 * i), blocks[i].data(), 16);
        }
        return static_cast<std::uint32_t>(16 * blocks.size());
    }

    // Voice v on the blocks at unity dry volume (left, right), keyed on.
    void play_vag(std::uint32_t v, const std::vector<VagBlock>& blocks, bool loop = false, std::uint32_t left = unity,
                  std::uint32_t right = unity) {
        const std::uint32_t at = vag_data + 0x1000 * v;
        const std::uint32_t size = put_vag(blocks, at);
        ASSERT_EQ(call_now(sceSasSetVoice, {sas_core_block, v, at, size, loop ? 1u : 0u}), 0u);
        ASSERT_EQ(call_now(sceSasSetVolume, {sas_core_block, v, left, right, 0, 0}), 0u);
        ASSERT_EQ(call_now(sceSasSetKeyOn, {sas_core_block, v}), 0u);
    }

    // An envelope that is full from its first sample on and stays there (after the start delay of a keyed-on voice).
    void full_envelope(std::uint32_t v) {
        // A linear attack of full height in one step, then a decay at rate 0.
        ASSERT_EQ(call_now(sceSasSetADSR, {sas_core_block, v, 3, sas_full_height, 0}), 0u);
    }

    // One interleaved grain: left, right, left, ...
    std::vector<std::int16_t> render(std::uint32_t frames = 256) {
        EXPECT_EQ(call_now(sceSasCore, {sas_core_block, sas_output}), 0u);
        return read_samples(sas_output, 2 * frames);
    }

    std::vector<std::int16_t> read_samples(std::uint32_t at, std::uint32_t count) {
        std::vector<std::int16_t> out(count);
        rt().memory.copy_out(at, out.data(), 2 * count);
        return out;
    }

    void fill_output(const std::vector<std::int16_t>& samples) {
        rt().memory.copy_in(sas_output, samples.data(), 2 * samples.size());
    }

    static std::vector<std::int16_t> left_of(const std::vector<std::int16_t>& grain) {
        std::vector<std::int16_t> out;
        for (std::size_t i = 0; i < grain.size(); i += 2) {
            out.push_back(grain[i]);
        }
        return out;
    }

    SasVoice& voice(std::uint32_t v) { return sas_core().voices[v]; }
};

} // namespace mox::test
