// One voice's steps on their own: VAG decoding with its filters and block flags, the envelope curves and phase
// changes, and the noise register.
#include "hle/media/sas_voice_steps.h"
#include "runtime/guest_memory.h"
#include "tests/hle/sas/sas_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace mox::test {
namespace {

// Drives the decoder, the envelope step and the noise generator directly on SasVoice objects,
// without a runtime or a render call. The VAG tests write blocks into guest memory at this
// address, point a voice at them and pull samples one at a time. The envelope and noise tests need
// no memory: they put a voice in a chosen state, step it and compare the height or level with
// figures worked out by hand or by a small reference model. What carries over from one call to the
// next, such as history, phase or counter, lives in the voice, so the order of calls on one voice
// matters.
constexpr std::uint32_t data = 0x08800000;

class VagDecode : public ::testing::Test {
protected:
    // The voice over blocks at data.
    SasVoice voice_over(const std::vector<VagBlock>& blocks, bool loop = false) {
        // Each call writes from the same address, so a voice must be decoded before the next one
        // is built over other blocks.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            memory.copy_in(data + static_cast<std::uint32_t>(16 * i), blocks[i].data(), 16);
        }
        SasVoice v;
        v.type = sas_vag;
        v.vag_address = data;
        // The size is in bytes, 16 per block, and each block yields 28 samples.
        v.vag_size = static_cast<std::int32_t>(16 * blocks.size());
        v.loop = loop;
        return v;
    }

    // Up to n decoded samples, fewer when the data ends.
    std::vector<int> decode(SasVoice& v, std::size_t n) {
        std::vector<int> out;
        std::int16_t s = 0;
        // The count is tested first, so no sample beyond n is consumed and a later call on the
        // same voice goes on exactly where this one stopped.
        while (out.size() < n && decode_vag_block(memory, v, s)) {
            out.push_back(s);
        }
        return out;
    }

    // The fixture owns its memory, so each test starts with a fresh one.
    orvix::GuestMemory memory{0x2000000};
};

TEST_F(VagDecode, FilterZeroGivesTheNibblesAtTheirShift) {
    struct Case {
        unsigned shift;
        std::vector<int> nibbles;
        std::vector<int> samples;
    };
    // A sample is the nibble times 4,096, shifted right by the block's shift: 7 at shift 4 is
    // 28,672 >> 4 = 1,792, and at shift 12 the nibble itself comes back. Shifts 13 and 15 drop
    // bits, which shows the rounding: 28,672 >> 13 is 3, while -4,096 >> 13 is -1.
    const Case cases[] = {
        {0, {0, 1, 7, -8, -1, 3}, {0, 4096, 28672, -32768, -4096, 12288}},
        {4, {1, 7, -8, -1}, {256, 1792, -2048, -256}},
        {12, {1, 7, -8, -1}, {1, 7, -8, -1}},
        {13, {1, 7, -8, -1}, {0, 3, -4, -1}}, // arithmetic shifts round toward minus infinity
        {15, {7, -8, -1}, {0, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        SasVoice v = voice_over({vag_block(c.shift, 0, 0, c.nibbles)});
        // The block is decoded whole, as the nibbles not listed are 0 and still count as samples;
        // only the listed ones are then compared.
        std::vector<int> got = decode(v, 28);
        ASSERT_EQ(got.size(), 28u);
        got.resize(c.samples.size());
        EXPECT_EQ(got, c.samples);
    }
}

TEST_F(VagDecode, PredictionFromTheTwoSamplesBefore) {
    // Filter 1 (60, 0) at shift 12: s = v + (60 hist1 + 32) / 64, the division truncating toward zero.
    SasVoice up = voice_over({vag_block(12, 1, 0, std::vector<int>(28, 1))});
    // The prediction feeds on its own output: the second sample is 1 + (60 + 32) / 64 = 2 and the
    // fifth 1 + (240 + 32) / 64 = 5.
    EXPECT_EQ(decode(up, 5), (std::vector<int>{1, 2, 3, 4, 5}));
    SasVoice down = voice_over({vag_block(12, 1, 0, std::vector<int>(28, -1))});
    EXPECT_EQ(decode(down, 4), (std::vector<int>{-1, -1, -1, -1})); // (-60 + 32) / 64 is 0, not -1

    // Filter 2 (115, -52): 4096, then 4096 + (115 * 4096 + 32) / 64 = 11456, then
    // 4096 + (115 * 11456 - 52 * 4096 + 32) / 64 = 21353.
    SasVoice two = voice_over({vag_block(0, 2, 0, {1, 1, 1})});
    EXPECT_EQ(decode(two, 3), (std::vector<int>{4096, 11456, 21353}));

    // Filter 4 (122, -60) runs past 16 bits: clamped at both ends.
    SasVoice high = voice_over({vag_block(0, 4, 0, std::vector<int>(28, 7))});
    // Unclamped, the second sample would be 28,672 + (122 x 28,672 + 32) / 64 = 83,328.
    EXPECT_EQ(decode(high, 3), (std::vector<int>{28672, 32767, 32767}));
    SasVoice low = voice_over({vag_block(0, 4, 0, std::vector<int>(28, -8))});
    EXPECT_EQ(decode(low, 3), (std::vector<int>{-32768, -32768, -32768}));
}

TEST_F(VagDecode, BlockFlags) {
    struct Case {
        const char* what;
        std::vector<VagBlock> blocks;
        bool loop;
        std::vector<int> firsts; // the blocks played, by the first nibble of their counting samples
        bool ends;               // no sample after them
    };
    // In these cases flag 7 stops before its block, 1 stops after it, 6 marks the place to jump
    // back to and 3 jumps back if the voice loops. Without a mark the jump goes to the first
    // block, as the last case shows. Each block in a case counts from a different first nibble, so
    // a wrong jump shows in the samples.
    const Case cases[] = {
        {"no flags, no loop: the data's end", {counting_block(1), counting_block(2)}, false, {1, 2}, true},
        {"no flags, loop: from the start again", {counting_block(1), counting_block(2)}, true, {1, 2, 1, 2}, false},
        {"end marker: not played", {counting_block(1), counting_block(2, 7), counting_block(3)}, true, {1}, true},
        {"end after this block", {counting_block(1, 1), counting_block(2)}, true, {1}, true},
        {"loop start, then the data's end",
         {counting_block(1), counting_block(2, 6), counting_block(3)},
         true,
         {1, 2, 3, 2, 3},
         false},
        {"loop end with loop",
         {counting_block(1), counting_block(2, 6), counting_block(3, 3), counting_block(4)},
         true,
         {1, 2, 3, 2, 3},
         false},
        {"loop end without loop",
         {counting_block(1), counting_block(2, 6), counting_block(3, 3), counting_block(4)},
         false,
         {1, 2, 3},
         true},
        {"loop end before any loop start", {counting_block(1), counting_block(2, 3)}, true, {1, 2, 1, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SasVoice v = voice_over(c.blocks, c.loop);
        // One sample more than expected is asked for: a voice that ends returns exactly 28 per
        // block, one that loops returns the extra sample too.
        std::vector<int> got = decode(v, 28 * c.firsts.size() + 1);
        EXPECT_EQ(got.size(), 28 * c.firsts.size() + (c.ends ? 0 : 1));
        // Cuts off the extra sample. The minimum keeps a short result short, where a plain resize
        // would pad it with zeros.
        got.resize(std::min(got.size(), 28 * c.firsts.size()));
        std::vector<int> want;
        for (int first : c.firsts) {
            for (int j = 0; j < 28; ++j) {
                want.push_back(counting_sample(first, j));
            }
        }
        EXPECT_EQ(got, want);
        // For a looping voice at_end itself must match. Without looping the left side is true
        // whatever at_end holds, and those cases all end.
        EXPECT_EQ(v.at_end || !c.loop, c.ends);
    }
}

TEST_F(VagDecode, AJumpBackKeepsTheHistory) {
    // Filter 1 at shift 12 over two looping blocks of 1s: the second pass starts from the last sample of the first.
    SasVoice v = voice_over({vag_block(12, 1, 6, std::vector<int>(28, 1))}, true);
    // The samples climb from 1 to 9 and stay there, since 1 + (60 x 9 + 32) / 64 is 9 again.
    const std::vector<int> first = decode(v, 28);
    const std::vector<int> second = decode(v, 1);
    ASSERT_EQ(first.size(), 28u);
    // This gives 9; with the history cleared at the jump it would be 1 + 32 / 64 = 1.
    EXPECT_EQ(second[0], 1 + (60 * first[27] + 32) / 64);
}

TEST_F(VagDecode, DataOutsideGuestMemoryOrWithoutAnAddressGivesNoSample) {
    SasVoice v = voice_over({counting_block(1)});
    // The 16 bytes would end at 0x0A000008, 8 past the end of the 32 MB that start at 0x08000000.
    v.vag_address = 0x09FFFFF8; // the block runs past the end of RAM
    EXPECT_TRUE(decode(v, 1).empty());
    // A failed read yields no sample but is not taken for an end marker in the data.
    EXPECT_FALSE(v.at_end);
    v.vag_address = 0;
    EXPECT_TRUE(decode(v, 1).empty());
    SasVoice empty = voice_over({counting_block(1)});
    empty.vag_size = 0;
    EXPECT_TRUE(decode(empty, 1).empty());
    // The EDRAM window and its mirrors hold data too.
    const VagBlock b = counting_block(3);
    memory.copy_in(0x04000100, b.data(), 16);
    SasVoice edram = voice_over({b});
    // The EDRAM window repeats every 0x200000 bytes, so this address, 3 x 0x200000 further on,
    // reads the block written at 0x04000100.
    edram.vag_address = 0x04600100;
    EXPECT_EQ(decode(edram, 2), (std::vector<int>{counting_sample(3, 0), counting_sample(3, 1)}));
}

// The envelope with ADSR settings, one step from a given state.
struct Step {
    std::uint8_t phase;
    // Full height is 0x40000000.
    std::uint32_t height;
    // Signed, as the settings are; a negative rate acts as 0.
    std::int32_t rate;
    // The curve, 0 to 5; the test with mode 6 expects the height to stay as it is.
    std::int32_t mode;
};

// A keyed-on, playing voice in the given state. All four phases get the same rate and mode, so the
// result of a step doesn't depend on which phase's settings were read.
SasVoice adsr_voice(const Step& s) {
    SasVoice v;
    // Selects the ADSR settings; a voice without this runs the built-in envelope.
    v.envelope_set = true;
    v.key_on = true;
    v.playing = true;
    v.env_phase = s.phase;
    v.height = s.height;
    v.attack_rate = v.decay_rate = v.sustain_rate = v.release_rate = s.rate;
    v.attack_mode = v.decay_mode = v.sustain_mode = v.release_mode = s.mode;
    return v;
}

TEST(SasEnvelope, CurveModes) {
    struct Case {
        const char* what;
        std::uint32_t height;
        std::int32_t rate;
        std::int32_t mode;
        std::uint32_t next;
    };
    // The bent increase adds the whole rate up to 0x30000000 and a quarter of it above: 0x01000000
    // / 4 = 0x00400000. The exponential decrease takes off a share of the height: 0x10000000 x
    // 0x01000000 / 2^32 = 0x00100000, leaving 0x0FF00000.
    const Case cases[] = {
        {"linear increase", 0x10000000, 0x01000000, 0, 0x11000000},
        {"linear decrease", 0x10000000, 0x01000000, 1, 0x0F000000},
        {"bent increase below 0x30000001", 0x30000000, 0x01000000, 2, 0x31000000},
        {"bent increase from 0x30000001", 0x30000001, 0x01000000, 2, 0x30400001},
        {"exponential decrease", 0x10000000, 0x01000000, 3, 0x0FF00000},
        {"exponential decrease at the largest rate", 0x40000000, 0x7FFFFFFF, 3, 0x20000000},
        {"exponential increase", 0x10000000, 0x01000000, 4, 0x10304000},
        {"direct", 0x10000000, 0x01000000, 5, 0x01000000},
        {"another mode keeps the height", 0x10000000, 0x01000000, 6, 0x10000000},
        {"a negative rate counts as 0", 0x10000000, -5, 0, 0x10000000},
        {"limited to full height", 0x3FFFFFFF, 0x01000000, 0, 0x40000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Sustain is the phase that lets a curve be seen alone: it holds while the height is above
        // 0, whereas an attack would turn to decay at full height and a decay is checked against
        // the sustain level.
        SasVoice v = adsr_voice({env_sustain, c.height, c.rate, c.mode});
        std::uint32_t h = 0;
        ASSERT_TRUE(sas_envelope_step(v, h));
        EXPECT_EQ(h, c.next);
        EXPECT_EQ(v.height, c.next);
        EXPECT_EQ(v.env_phase, env_sustain);
    }
}

TEST(SasEnvelope, PhaseChanges) {
    struct Case {
        const char* what;
        Step from;
        std::int32_t sustain_level;
        bool key_on;
        bool plays;
        std::uint8_t phase;
        std::uint32_t height;
    };
    // A phase change shows in the same step that reaches the limit. Running down to 0 in sustain
    // still counts as playing and only moves on to the release; reaching 0 in the release stops
    // the voice. A key off takes effect at once: from 0x300 in decay, the step already lowers the
    // height to 0x200 as a release. Being keyed on does not revive a voice whose phase is off.
    const Case cases[] = {
        {"attack below full", {env_attack, 0x10000000, 0x20000000, 0}, 0, true, true, env_attack, 0x30000000},
        {"attack reaching full", {env_attack, 0x30000000, 0x10000000, 0}, 0, true, true, env_decay, 0x40000000},
        {"decay above the sustain level",
         {env_decay, 0x40000000, 0x100, 1},
         0x20000000,
         true,
         true,
         env_decay,
         0x3FFFFF00},
        {"decay to the sustain level",
         {env_decay, 0x20000100, 0x100, 1},
         0x20000000,
         true,
         true,
         env_sustain,
         0x20000000},
        {"a negative sustain level", {env_decay, 0x100, 0x200, 1}, -5, true, true, env_sustain, 0},
        {"a sustain level above full", {env_decay, 0x40000000, 0, 1}, 0x50000000, true, true, env_sustain, 0x40000000},
        {"sustain to 0: the release follows", {env_sustain, 0x100, 0x100, 1}, 0, true, true, env_release, 0},
        {"release above 0", {env_release, 0x300, 0x100, 1}, 0, false, true, env_release, 0x200},
        {"release to 0: the voice stops", {env_release, 0x100, 0x100, 1}, 0, false, false, env_off, 0},
        {"keyed off in decay: the release runs now", {env_decay, 0x300, 0x100, 1}, 0, false, true, env_release, 0x200},
        {"keyed off and off", {env_off, 0x300, 0x100, 1}, 0, false, false, env_off, 0},
        {"off while keyed on", {env_off, 0x300, 0x100, 1}, 0, true, false, env_off, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SasVoice v = adsr_voice(c.from);
        v.sustain_level = c.sustain_level;
        // Replaces the keyed-on state that adsr_voice sets, before the step reads it.
        v.key_on = c.key_on;
        // A value no case expects, so a playing step that failed to write its height would be
        // caught. When the voice stops, the output is not compared.
        std::uint32_t h = 0xDEAD;
        EXPECT_EQ(sas_envelope_step(v, h), c.plays);
        EXPECT_EQ(v.playing, c.plays);
        EXPECT_EQ(v.env_phase, c.phase);
        EXPECT_EQ(v.height, c.height);
        if (c.plays) {
            EXPECT_EQ(h, c.height);
        }
    }
}

TEST(SasEnvelope, StartDelayIsSilentAndLeavesThePhaseAlone) {
    SasVoice v = adsr_voice({env_attack, 0x1000, 0x10000000, 0});
    v.start_delay = 2;
    std::uint32_t h = 1;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(sas_envelope_step(v, h));
        EXPECT_EQ(h, 0u);
        EXPECT_EQ(v.height, 0u);
    }
    // With the delay used up, the attack climbs from 0 and not from the 0x1000 given at the start,
    // which would have led to 0x10001000.
    ASSERT_TRUE(sas_envelope_step(v, h));
    EXPECT_EQ(h, 0x10000000u);
}

TEST(SasEnvelope, BuiltInAttackAndRelease) {
    // The envelope settings are left unset, which is what selects the built-in curve.
    SasVoice v;
    v.key_on = v.playing = true;
    v.env_phase = env_attack;
    std::uint32_t h = 0;
    // Eight steps of 0x8000000 make 0x40000000; the last two rounds show that the height then
    // holds.
    for (std::uint32_t k = 0; k < 10; ++k) {
        ASSERT_TRUE(sas_envelope_step(v, h));
        EXPECT_EQ(h, std::min(k + 1, 8u) * 0x8000000u) << k;
    }
    // Only the key is cleared; the step itself notices and starts the release from full height.
    v.key_on = false;
    for (std::uint32_t j = 0; j < 31; ++j) {
        ASSERT_TRUE(sas_envelope_step(v, h));
        EXPECT_EQ(h, 0x40000000u - (j + 1) * 0x2000000u) << j;
    }
    EXPECT_FALSE(sas_envelope_step(v, h)); // at 0x2000000 the voice stops
    EXPECT_FALSE(v.playing);
    EXPECT_EQ(v.height, 0u);
    EXPECT_EQ(v.env_phase, env_off);
}

// The register as the rule reads: the new bit 31 is bit 0 XOR bit 1 XOR bit 21 XOR bit 31 of the old value.
std::uint32_t reference_lfsr_step(std::uint32_t old) {
    const std::uint32_t bit0 = old & 1, bit1 = (old >> 1) & 1, bit21 = (old >> 21) & 1, bit31 = old >> 31;
    // The shift is on an unsigned value, so bit 31 is empty when the new bit goes in. From 1, the
    // XOR is 1 and the result 0x80000000.
    return (old >> 1) | ((bit0 ^ bit1 ^ bit21 ^ bit31) << 31);
}

TEST(SasNoise, LevelRedrawnAtTheClock) {
    // The clock adds freq + 1 per sample and redraws at 64, so these three redraw every 64th,
    // every 8th and every sample.
    for (const std::int32_t freq : {0, 7, 63}) {
        SCOPED_TRACE(freq);
        SasVoice v;
        v.type = sas_noise;
        v.noise_freq = freq;
        std::uint32_t lfsr = noise_lfsr_seed, counter = 0;
        std::int32_t level = 0;
        for (int k = 0; k < 300; ++k) {
            counter += static_cast<std::uint32_t>(freq) + 1;
            if (counter >= 64) {
                counter -= 64;
                lfsr = reference_lfsr_step(lfsr);
                // The level follows bit 0 of the register after the step, not before it, and holds
                // until the next redraw.
                level = (lfsr & 1) != 0 ? 12288 : -12288;
            }
            ASSERT_EQ(sas_noise_sample(v), level) << k;
        }
    }
    // The frequency stays at its default, which must act as 0: 63 silent samples, then a level on
    // the 64th.
    SasVoice zero;
    zero.type = sas_noise;
    for (int k = 0; k < 63; ++k) {
        ASSERT_EQ(sas_noise_sample(zero), 0) << "no level before the first clock";
    }
    EXPECT_NE(sas_noise_sample(zero), 0);
}

} // namespace
} // namespace mox::test
