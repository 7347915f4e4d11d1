// The two render calls over hand-made VAG blocks and noise: what reaches the guest buffer for the built-in envelope,
// the block flags, pitch, key off, pause, the wet path with and without the delay effect, clipping, the mix form and
// the planar layout.
#include "hle/media/sas_render.h"
#include "tests/hle/sas/sas_fixture.h"

#include <algorithm>

namespace mox::test {
namespace {

constexpr std::uint32_t core = sas_core_block;
constexpr std::uint32_t minus(std::uint32_t v) { return 0u - v; }

// Sample k of a voice at volume 4,096 under the built-in envelope: the data sample d at a height of
// (k + 1) x 0x8000000 for k < 8, then full.
int builtin(int d, std::uint32_t k) { return d * static_cast<int>(std::min(k + 1, 8u)) / 8; }

// A block whose first sample is 4,096 and the rest 0, ending the data.
VagBlock impulse() { return vag_block(0, 0, 1, {1}); }

class SasRender : public SasFixture {};

TEST_F(SasRender, BuiltInEnvelopeAtPitch4096) {
    ASSERT_EQ(init(64), 0u);
    play_vag(0, {counting_block(1), counting_block(-3)}, false, unity, 2048);
    const std::vector<std::int16_t> grain = render(64);
    for (std::uint32_t k = 0; k < 64; ++k) {
        SCOPED_TRACE(k);
        const int d = k < 56 ? counting_sample(k < 28 ? 1 : -3, static_cast<int>(k % 28)) : 0;
        EXPECT_EQ(grain[2 * k], builtin(d, k));
        EXPECT_EQ(grain[2 * k + 1], builtin(d, k) / 2);
    }
    // The data ran out after its 56 samples: the voice stopped and its end flag is set.
    EXPECT_EQ(call_now(sceSasGetEndFlag, {core}), 0xFFFFFFFFu);
    EXPECT_FALSE(voice(0).key_on);
    EXPECT_EQ(render(64), std::vector<std::int16_t>(128, 0));
}

TEST_F(SasRender, BlockFlagsAndLoopingInTheOutput) {
    struct Case {
        const char* what;
        std::vector<VagBlock> blocks;
        bool loop;
        std::vector<int> firsts; // the blocks heard, in order; silence after them
        bool ends;
    };
    const Case cases[] = {
        {"an end marker is never played", {counting_block(2, 7), counting_block(3)}, true, {}, true},
        {"end after the block", {counting_block(2, 1), counting_block(3)}, true, {2}, true},
        {"data without flags ends", {counting_block(2), counting_block(3)}, false, {2, 3}, true},
        {"and with loop restarts at offset 0", {counting_block(2), counting_block(3)}, true, {2, 3, 2, 3}, false},
        {"or at the loop-start block once one was seen",
         {counting_block(2), counting_block(3, 6), counting_block(4)},
         true,
         {2, 3, 4, 3},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(init(128), 0u);
        play_vag(0, c.blocks, c.loop);
        const std::vector<std::int16_t> left = left_of(render(128));
        for (std::uint32_t k = 0; k < 112; ++k) {
            const std::size_t block = k / 28;
            const int d = block < c.firsts.size() ? counting_sample(c.firsts[block], static_cast<int>(k % 28)) : 0;
            ASSERT_EQ(left[k], builtin(d, k)) << k;
        }
        EXPECT_EQ(call_now(sceSasGetEndFlag, {core}) & 1, c.ends ? 1u : 0u);
    }
}

TEST_F(SasRender, PitchInterpolatesBetweenDecodedSamples) {
    struct Case {
        std::uint32_t pitch;
        int (*sample)(std::uint32_t k); // the output sample k counts from the first full-height one
    };
    // The data: 4096 x (1, 2, ... 7, -8, ...), counting on across two blocks.
    static constexpr auto s = [](std::uint32_t j) { return static_cast<int>(counting_sample(1, static_cast<int>(j))); };
    const Case cases[] = {
        {4096, [](std::uint32_t k) { return s(k); }},
        {2048, [](std::uint32_t k) { return k % 2 == 0 ? s(k / 2) : s(k / 2) + (s(k / 2 + 1) - s(k / 2)) / 2; }},
        {1024, [](std::uint32_t k) { return s(k / 4) + (s(k / 4 + 1) - s(k / 4)) * static_cast<int>(k % 4) / 4; }},
        {8192, [](std::uint32_t k) { return s(2 * k); }},
        {0, [](std::uint32_t) { return s(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        ASSERT_EQ(init(64), 0u);
        put_vag({counting_block(1), counting_block(1 + 28)}); // the second block continues the first's count
        ASSERT_EQ(call_now(sceSasSetVoice, {core, 0, vag_data, 32, 0}), 0u);
        ASSERT_EQ(call_now(sceSasSetPitch, {core, 0, c.pitch}), 0u);
        ASSERT_EQ(call_now(sceSasSetVolume, {core, 0, unity, unity, 0, 0}), 0u);
        full_envelope(0);
        ASSERT_EQ(call_now(sceSasSetKeyOn, {core, 0}), 0u);
        const std::vector<std::int16_t> left = left_of(render(64));
        for (std::uint32_t k = 0; k < 33; ++k) {
            ASSERT_EQ(left[k], 0) << "the start delay of a VAG voice is 33 samples";
        }
        for (std::uint32_t k = 0; k < 20; ++k) {
            ASSERT_EQ(left[33 + k], c.sample(k)) << k;
        }
    }
}

TEST_F(SasRender, KeyOffReleasesTheBuiltInEnvelopeIn32Samples) {
    ASSERT_EQ(init(64), 0u);
    const VagBlock sevens = vag_block(0, 0, 0, std::vector<int>(28, 7)); // 28,672 throughout
    play_vag(0, {sevens}, true);
    render(64);
    ASSERT_EQ(call_now(sceSasSetKeyOff, {core, 0}), 0u);
    const std::vector<std::int16_t> left = left_of(render(64));
    for (std::uint32_t j = 0; j < 64; ++j) {
        // Height 0x40000000 - (j + 1) x 0x2000000 scales a volume of 4,096 to 4,096 - 128 (j + 1).
        const int expected = j < 31 ? (4096 - 128 * static_cast<int>(j + 1)) * 28672 / 4096 : 0;
        ASSERT_EQ(left[j], expected) << j;
    }
    EXPECT_EQ(call_now(sceSasGetEndFlag, {core}) & 1, 1u);
    EXPECT_EQ(voice(0).env_phase, env_off);
}

TEST_F(SasRender, APausedVoiceIsSkippedAndResumesWhereItWas) {
    ASSERT_EQ(init(64), 0u);
    play_vag(0, {counting_block(1), counting_block(4)}, true);
    render(64);
    ASSERT_EQ(call_now(sceSasSetPause, {core, 1, 1}), 0u);
    EXPECT_EQ(render(64), std::vector<std::int16_t>(128, 0));
    ASSERT_EQ(call_now(sceSasSetPause, {core, 1, 0}), 0u);
    const std::vector<std::int16_t> resumed = left_of(render(64));
    EXPECT_EQ(resumed[0], counting_sample(1, 64 - 56)); // data sample 64: the loop's second pass
}

TEST_F(SasRender, NoiseAtClocks0And63) {
    ASSERT_EQ(init(256), 0u);
    ASSERT_EQ(call_now(sceSasSetNoise, {core, 0, 0}), 0u);
    ASSERT_EQ(call_now(sceSasSetVolume, {core, 0, unity, 0, 0, 0}), 0u);
    ASSERT_EQ(call_now(sceSasSetKeyOn, {core, 0}), 0u);
    ASSERT_EQ(call_now(sceSasSetNoise, {core, 1, 63}), 0u);
    ASSERT_EQ(call_now(sceSasSetVolume, {core, 1, 0, unity, 0, 0}), 0u);
    full_envelope(1);
    ASSERT_EQ(call_now(sceSasSetKeyOn, {core, 1}), 0u);
    const std::vector<std::int16_t> grain = render(256);

    // The register's levels after 1, 2, ... steps from its seed.
    std::vector<int> levels;
    std::uint32_t lfsr = noise_lfsr_seed;
    for (int n = 0; n < 256; ++n) {
        const std::uint32_t fb = (lfsr ^ lfsr >> 1 ^ lfsr >> 21 ^ lfsr >> 31) & 1;
        lfsr = lfsr >> 1 | fb << 31;
        levels.push_back((lfsr & 1) != 0 ? 0x3000 : -0x3000);
    }
    for (std::uint32_t k = 0; k < 256; ++k) {
        SCOPED_TRACE(k);
        // Clock 0: a new level every 64th sample, none before the first.
        EXPECT_EQ(grain[2 * k], k < 63 ? 0 : levels[(k - 63) / 64]);
        // Clock 63: a new level every sample, after the 32-sample start delay of an enveloped noise voice.
        EXPECT_EQ(grain[2 * k + 1], k < 32 ? 0 : levels[k - 32]);
    }
    EXPECT_NE(std::count(levels.begin(), levels.end(), 0x3000), 0);
    EXPECT_NE(std::count(levels.begin(), levels.end(), -0x3000), 0);
}

class SasEffect : public SasFixture {
protected:
    // An impulse of 4,096 at output sample 33 on the effect send only, the dry path off and the wet path on.
    void impulse_on_the_send(std::uint32_t grain, std::int32_t type, std::uint32_t delay, std::uint32_t feedback) {
        ASSERT_EQ(init(grain), 0u);
        const std::uint32_t size = put_vag({impulse()});
        ASSERT_EQ(call_now(sceSasSetVoice, {core, 0, vag_data, size, 0}), 0u);
        ASSERT_EQ(call_now(sceSasSetVolume, {core, 0, unity, unity, unity, unity}), 0u);
        full_envelope(0);
        ASSERT_EQ(call_now(sceSasSetKeyOn, {core, 0}), 0u);
        ASSERT_EQ(call_now(sceSasRevType, {core, static_cast<std::uint32_t>(type)}), 0u);
        ASSERT_EQ(call_now(sceSasRevParam, {core, delay, feedback}), 0u);
        ASSERT_EQ(call_now(sceSasRevEVOL, {core, unity, 2048}), 0u);
        ASSERT_EQ(call_now(sceSasRevVON, {core, 0, 1}), 0u);
    }

    // The left samples that are not 0, by index.
    static std::vector<std::pair<std::uint32_t, int>> sounding(const std::vector<std::int16_t>& left,
                                                               std::uint32_t from = 0) {
        std::vector<std::pair<std::uint32_t, int>> out;
        for (std::uint32_t k = 0; k < left.size(); ++k) {
            if (left[k] != 0) {
                out.emplace_back(from + k, left[k]);
            }
        }
        return out;
    }
};

TEST_F(SasEffect, DelayLengths) {
    using Heard = std::vector<std::pair<std::uint32_t, int>>;
    impulse_on_the_send(256, 0, 0, 0);
    const std::vector<std::int16_t> grain = render(256);
    EXPECT_EQ(sounding(left_of(grain)), (Heard{{33, 4096}, {33 + 64, 4096}}));
    std::vector<std::int16_t> right;
    for (std::size_t i = 1; i < grain.size(); i += 2) {
        right.push_back(grain[i]);
    }
    EXPECT_EQ(sounding(right), (Heard{{33, 2048}, {33 + 64, 2048}})); // effect volume 2,048 on the right

    // Type 8 with delay 127: 3,696 samples, across grains.
    impulse_on_the_send(2048, 8, 127, 0);
    Heard heard = sounding(left_of(render(2048)));
    const Heard second = sounding(left_of(render(2048)), 2048);
    heard.insert(heard.end(), second.begin(), second.end());
    EXPECT_EQ(heard, (Heard{{33, 4096}, {33 + 3696, 4096}}));

    // Type 3 with delay 10: 73 x 3 + 240 + 64 = 523 samples; feedback 64 halves every later echo.
    impulse_on_the_send(2048, 3, 10, 64);
    EXPECT_EQ(sounding(left_of(render(2048))),
              (Heard{{33, 4096}, {33 + 523, 4096}, {33 + 2 * 523, 2048}, {33 + 3 * 523, 1024}}));
}

// The delay line on its own: entries clamped to 23 bits with feedback at both signs, the output summed and scaled in
// 64 bits past that clamp, the write position wrapping at the end of the line.
TEST(SasDelayLine, EntriesAreClampedAndTheWritePositionWraps) {
    SasCore core;
    core.effect_type = 0; // delay 0: 64 samples
    core.effect_feedback = 127;
    core.effect_volume_left = 4096;
    core.effect_volume_right = 2048;
    constexpr std::uint32_t count = 192;
    constexpr std::int32_t send = 8000000;
    std::vector<std::int32_t> wet(2 * count), out(2 * count);
    for (std::uint32_t i = 0; i < count; ++i) {
        wet[2 * i] = send;
        wet[2 * i + 1] = -send;
    }
    sas_effect_output(core, count, wet.data(), out.data());
    ASSERT_EQ(core.delay_left.size(), sas_delay_entries);
    EXPECT_EQ(core.delay_position, count);
    constexpr std::int32_t limit = 8388607;
    for (std::uint32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        // The first 64 samples read the empty line; later ones read 8,000,000, then the clamped sums.
        const std::int64_t heard = i < 64 ? 0 : i < 128 ? send : limit;
        EXPECT_EQ(core.delay_left[i], i < 64 ? send : limit);
        EXPECT_EQ(core.delay_right[i], i < 64 ? -send : -limit);
        EXPECT_EQ(out[2 * i], send + heard);
        EXPECT_EQ(out[2 * i + 1], (-(send + heard) * 2048) >> 12);
    }

    // At the end of the line the writes go on from entry 0, reading 64 entries back across the end.
    core.delay_position = sas_delay_entries - 2;
    core.delay_left[sas_delay_entries - 66] = 5;
    core.delay_left[sas_delay_entries - 64] = 7;
    sas_effect_output(core, 3, wet.data(), out.data());
    EXPECT_EQ(core.delay_position, 1u);
    EXPECT_EQ(out[0], send + 5);
    EXPECT_EQ(out[4], send + 7);
    EXPECT_EQ(core.delay_left[0], 127 * 7 / 128 + send);
}

TEST_F(SasEffect, WetOutputWithoutDelayIsTheSendAtTheEffectVolume) {
    ASSERT_EQ(init(64), 0u);
    put_vag({counting_block(1), counting_block(2)});
    ASSERT_EQ(call_now(sceSasSetVoice, {core, 0, vag_data, 32, 1}), 0u);
    ASSERT_EQ(call_now(sceSasSetVolume, {core, 0, unity, 0, unity, 2048}), 0u);
    full_envelope(0);
    ASSERT_EQ(call_now(sceSasSetKeyOn, {core, 0}), 0u);
    ASSERT_EQ(call_now(sceSasRevEVOL, {core, 2048, unity}), 0u);

    struct Case {
        bool dry, wet;
        int left_num, right_num; // the output as d x num / 4
    };
    // Dry left d; wet left d x 2,048 / 4,096; wet right (d / 2) x 4,096 / 4,096.
    const Case cases[] = {{true, false, 4, 0}, {true, true, 6, 2}, {false, true, 2, 2}, {false, false, 0, 0}};
    std::uint32_t played = 0; // data samples played so far
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dry) + std::to_string(c.wet));
        ASSERT_EQ(call_now(sceSasRevVON, {core, c.dry, c.wet}), 0u);
        const std::vector<std::int16_t> grain = render(64);
        for (std::uint32_t k = 0; k < 64; ++k) {
            int d = 0;
            if (played + k >= 33) {
                const std::uint32_t j = (played + k - 33) % 56;
                d = counting_sample(j < 28 ? 1 : 2, static_cast<int>(j % 28));
            }
            ASSERT_EQ(grain[2 * k], std::clamp(d * c.left_num / 4, -32768, 32767)) << k;
            ASSERT_EQ(grain[2 * k + 1], std::clamp(d * c.right_num / 4, -32768, 32767)) << k;
        }
        played += 64;
    }
}

TEST_F(SasRender, SumsAreClippedAtBothEnds) {
    ASSERT_EQ(init(64), 0u);
    const VagBlock extremes = vag_block(
        0, 0, 0, {7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8, 7, -8});
    for (std::uint32_t v = 0; v < 2; ++v) {
        put_vag({extremes}, vag_data + 0x1000 * v);
        ASSERT_EQ(call_now(sceSasSetVoice, {core, v, vag_data + 0x1000 * v, 16, 1}), 0u);
        ASSERT_EQ(call_now(sceSasSetVolume, {core, v, unity, v == 0 ? unity : 0, 0, 0}), 0u);
        full_envelope(v);
        ASSERT_EQ(call_now(sceSasSetKeyOn, {core, v}), 0u);
    }
    const std::vector<std::int16_t> grain = render(64);
    for (std::uint32_t k = 33; k < 64; ++k) {
        const bool high = (k - 33) % 2 == 0;
        ASSERT_EQ(grain[2 * k], high ? 32767 : -32768) << k;     // 57,344 and -65,536 clipped
        ASSERT_EQ(grain[2 * k + 1], high ? 28672 : -32768) << k; // one voice: as it is
    }
}

TEST_F(SasRender, TheMixFormScalesWhatTheBufferHolds) {
    ASSERT_EQ(init(64), 0u);
    std::vector<std::int16_t> old;
    for (int i = 0; i < 128; ++i) {
        old.push_back(static_cast<std::int16_t>(i % 2 == 0 ? 400 * i - 25000 : -3 - 7 * i));
    }
    fill_output(old);
    ASSERT_EQ(call_now(sceSasCoreWithMix, {core, sas_output, unity, unity}), 0u);
    EXPECT_EQ(read_samples(sas_output, 128), old) << "no voice at volume 4,096 leaves the buffer as it was";

    ASSERT_EQ(call_now(sceSasCoreWithMix, {core, sas_output, 2048, 1024}), 0u);
    std::vector<std::int16_t> scaled;
    for (int i = 0; i < 128; ++i) {
        scaled.push_back(static_cast<std::int16_t>((old[i] * (i % 2 == 0 ? 2048 : 1024)) >> 12)); // toward -infinity
    }
    EXPECT_EQ(read_samples(sas_output, 128), scaled);

    ASSERT_EQ(call_now(sceSasCoreWithMix, {core, sas_output, 0, 0}), 0u);
    EXPECT_EQ(read_samples(sas_output, 128), std::vector<std::int16_t>(128, 0)) << "volume 0 clears it";

    // With a voice: its sound plus the old samples, clipped.
    play_vag(0, {vag_block(0, 0, 0, std::vector<int>(28, 7))}, true);
    fill_output(std::vector<std::int16_t>(128, 10000));
    ASSERT_EQ(call_now(sceSasCoreWithMix, {core, sas_output, unity, 2048}), 0u);
    const std::vector<std::int16_t> mixed = read_samples(sas_output, 128);
    EXPECT_EQ(mixed[0], builtin(28672, 0) + 10000);
    EXPECT_EQ(mixed[1], builtin(28672, 0) + 5000);
    EXPECT_EQ(mixed[20], 32767); // 28,672 + 10,000
    EXPECT_EQ(mixed[21], 32767); // 28,672 + 5,000
    EXPECT_EQ(sas_call_counts().core_with_mix_calls, 4u);
    EXPECT_EQ(sas_call_counts().core_calls, 0u);
}

TEST_F(SasRender, PlanarLayout) {
    ASSERT_EQ(init(64, 1), 0u);
    put_vag({counting_block(1), counting_block(2)});
    ASSERT_EQ(call_now(sceSasSetVoice, {core, 0, vag_data, 32, 1}), 0u);
    ASSERT_EQ(call_now(sceSasSetVolume, {core, 0, unity, 2048, 1024, minus(4096)}), 0u);
    full_envelope(0);
    ASSERT_EQ(call_now(sceSasSetKeyOn, {core, 0}), 0u);
    // Neither the switches nor the effect take part in this mode.
    ASSERT_EQ(call_now(sceSasRevVON, {core, 0, 0}), 0u);
    ASSERT_EQ(call_now(sceSasRevType, {core, 4}), 0u);
    ASSERT_EQ(call_now(sceSasRevEVOL, {core, 0, 0}), 0u);
    ASSERT_EQ(call_now(sceSasCore, {core, sas_output}), 0u);
    const std::vector<std::int16_t> planes = read_samples(sas_output, 4 * 64);
    for (std::uint32_t k = 0; k < 64; ++k) {
        SCOPED_TRACE(k);
        const int d = k < 33 ? 0 : counting_sample(k - 33 < 28 ? 1 : 2, static_cast<int>((k - 33) % 28));
        EXPECT_EQ(planes[k], d);
        EXPECT_EQ(planes[64 + k], d / 2);
        EXPECT_EQ(planes[128 + k], d / 4);
        EXPECT_EQ(planes[192 + k], std::min(-d, 32767)); // -(-32,768) clipped
    }
    EXPECT_TRUE(sas_core().delay_left.empty());
}

TEST_F(SasRender, OutputInEdramAndUnderAWriteWatch) {
    ASSERT_EQ(init(64), 0u);
    play_vag(0, {counting_block(1), counting_block(2)}, true);
    const std::vector<std::int16_t> in_ram = render(64);

    ASSERT_EQ(init(64), 0u);
    play_vag(0, {counting_block(1), counting_block(2)}, true);
    constexpr std::uint32_t across_mirror = 0x041FFF00; // the grain runs from one EDRAM mirror into the next
    ASSERT_EQ(call_now(sceSasCore, {core, across_mirror}), 0u);
    EXPECT_EQ(read_samples(across_mirror, 128), in_ram);

    ASSERT_EQ(init(64), 0u);
    play_vag(0, {counting_block(1), counting_block(2)}, true);
    rt().memory.write_watch = true; // every store takes the checked path
    testing::internal::CaptureStderr();
    const std::vector<std::int16_t> watched = render(64);
    testing::internal::GetCapturedStderr();
    rt().memory.write_watch = false;
    EXPECT_EQ(watched, in_ram);
}

} // namespace
} // namespace mox::test
