// The sceSasCore configuration calls at handler level: their tests in order and their codes, what they store, the
// key and pause rules, the queries, and the diagnostic lines.
#include "tests/hle/sas/sas_fixture.h"

#include "hle/media/sas_registration.h"
#include "runtime/hle_dispatch.h"

#include <map>
#include <string>

namespace mox::test {
namespace {

constexpr std::uint32_t core = sas_core_block;
// The register word of a negative argument: minus(1) is 0xFFFFFFFF. Unsigned subtraction wraps by
// definition, so it is valid for each value.
constexpr std::uint32_t minus(std::uint32_t v) { return 0u - v; }

// One call with its arguments in register order and the whole word it must return, be it 0 or an
// error code.
struct Case {
    const char* what;
    HleFunction call;
    std::vector<std::uint32_t> args;
    std::uint32_t result;
};

class SasCalls : public SasFixture {
protected:
    // Rows run in order on the same core and nothing is reset between them, so a row may depend on
    // what an earlier one stored. Results are compared as text to make a failing code readable.
    void run_cases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(result_text(call_now(c.call, c.args)), result_text(c.result));
        }
    }
};

// Rows with several bad arguments fix the order of the tests: core address, voices, grain, output
// mode, rate. For example {core, 1, 0, 9, 0} has four faults and answers with the code for voices.
// Of the bad grains, 32 is too small, 2,080 too large, and 100 is within the limits but no
// multiple of 32.
TEST_F(SasCalls, InitTestsInOrder) {
    run_cases({
        {"unaligned core, before any other test", sceSasInit, {core + 32, 1, 0, 9, 0}, 0x80420005},
        {"core outside guest memory", sceSasInit, {0x10000000, 256, 32, 0, rate}, 0x80420005},
        {"core just past the end of RAM", sceSasInit, {0x0A000000, 256, 32, 0, rate}, 0x80420005},
        {"no voices", sceSasInit, {core, 1, 0, 9, 0}, 0x80420002},
        {"33 voices", sceSasInit, {core, 256, 33, 0, rate}, 0x80420002},
        {"grain 32", sceSasInit, {core, 32, 32, 9, 0}, 0x80420001},
        {"grain 2,080", sceSasInit, {core, 2080, 32, 0, rate}, 0x80420001},
        {"grain 100", sceSasInit, {core, 100, 32, 0, rate}, 0x80420001},
        {"output mode 2", sceSasInit, {core, 256, 32, 2, 0}, 0x80420003},
        {"48,000 Hz", sceSasInit, {core, 256, 32, 0, 48000}, 0x80420004},
        {"calls before an init succeeds", sceSasGetEndFlag, {core}, 0x80420100},
    });
    // A mark left in guest memory, which the successful init has to overwrite with zero.
    rt().memory.write32(core + 60, 0x12345678);
    EXPECT_EQ(call_now(sceSasInit, {core, 64, 1, 1, rate}), 0u);
    EXPECT_EQ(rt().memory.read32(core + 60), 0u); // the core block is zeroed
    EXPECT_TRUE(sas_core().initialized);
    EXPECT_EQ(sas_core().grain, 64u);
    EXPECT_EQ(sas_core().output_mode, 1u);
    // Init is accepted again on a core already initialised and replaces its settings; 2,048 is
    // also the largest grain accepted here.
    EXPECT_EQ(call_now(sceSasInit, {core, 2048, 32, 0, rate}), 0u);
    EXPECT_EQ(sas_core().grain, 2048u);
}

// The other arguments are bad on purpose, so the code returned shows which test came first: the
// core before the voice, and the voice before the values.
TEST_F(SasCalls, EveryOtherCallTestsTheCoreThenTheVoice) {
    const std::vector<std::pair<const char*, HleFunction>> voice_calls = {
        {"SetVoice", sceSasSetVoice},
        {"SetNoise", sceSasSetNoise},
        {"SetPitch", sceSasSetPitch},
        {"SetVolume", sceSasSetVolume},
        {"SetADSR", sceSasSetADSR},
        {"SetADSRmode", sceSasSetADSRmode},
        {"SetSL", sceSasSetSL},
        {"SetSimpleADSR", sceSasSetSimpleADSR},
        {"SetKeyOn", sceSasSetKeyOn},
        {"SetKeyOff", sceSasSetKeyOff},
        {"GetEnvelopeHeight", sceSasGetEnvelopeHeight},
    };
    const HleFunction core_calls[] = {sceSasSetPause, sceSasGetPauseFlag, sceSasGetEndFlag,
                                      sceSasRevType,  sceSasRevParam,     sceSasRevEVOL,
                                      sceSasRevVON,   sceSasCore,         sceSasCoreWithMix};
    // Voice 32 is out of range too, but with no init done the core's code is the one returned.
    for (const auto& [name, call] : voice_calls) {
        SCOPED_TRACE(name);
        EXPECT_EQ(call_now(call, {core, 32, 0xFFFFFFFF, 0xFFFFFFFF}), 0x80420100u); // before init
    }
    ASSERT_EQ(init(), 0u);
    for (const auto& [name, call] : voice_calls) {
        SCOPED_TRACE(name);
        // Three steps for each call: a misplaced core wins over voice 32, then with the right core
        // voice 32 is refused, and so is -1, one step beyond each end of 0 to 31.
        EXPECT_EQ(call_now(call, {core + 64, 32, 0xFFFFFFFF, 0xFFFFFFFF}), 0x80420100u);
        EXPECT_EQ(call_now(call, {core, 32, 0xFFFFFFFF, 0xFFFFFFFF}), 0x80420010u);
        EXPECT_EQ(call_now(call, {core, minus(1), 0xFFFFFFFF, 0xFFFFFFFF}), 0x80420010u);
    }
    // These calls take no voice number, so the misplaced core is the only fault tested.
    for (HleFunction call : core_calls) {
        EXPECT_EQ(call_now(call, {core + 64, 0, 0, 0}), 0x80420100u);
    }
}

// Size is tested before loop mode: size 24 with loop mode 9 returns the code for size. RAM ends at
// 0x0A000000, so 32 bytes from 0x09FFFFF0 run 16 bytes past it; that call returns 0 but leaves the
// voice without a source.
TEST_F(SasCalls, SetVoiceSizesAndLoopMode) {
    ASSERT_EQ(init(), 0u);
    run_cases({
        {"size 0", sceSasSetVoice, {core, 0, vag_data, 0, 0}, 0x80420014},
        {"size 24", sceSasSetVoice, {core, 0, vag_data, 24, 9}, 0x80420014},
        {"loop mode 2", sceSasSetVoice, {core, 0, vag_data, 32, 2}, 0x80420015},
        {"size beyond guest memory: ignored", sceSasSetVoice, {core, 1, 0x09FFFFF0, 32, 0}, 0},
        {"a negative size is not range-tested", sceSasSetVoice, {core, 2, 0x10000000, minus(32), 1}, 0},
        {"a voice", sceSasSetVoice, {core, 3, vag_data, 0x100, 1}, 0},
    });
    EXPECT_EQ(voice(1).type, sas_no_source);
    EXPECT_EQ(voice(2).type, sas_vag);
    // The negative size was accepted, but the voice holds 0 and not -32.
    EXPECT_EQ(voice(2).vag_size, 0);
    EXPECT_EQ(voice(3).type, sas_vag);
    EXPECT_EQ(voice(3).vag_address, vag_data);
    EXPECT_EQ(voice(3).vag_size, 0x100);
    EXPECT_TRUE(voice(3).loop);
    EXPECT_FALSE(voice(3).playing); // not keyed on

    // Keyed on, the voice restarts on new data; noise keeps the VAG fields.
    ASSERT_EQ(call_now(sceSasSetKeyOn, {core, 3}), 0u);
    // Sets the voice up as one that stopped partway through its data while its key is still on.
    // Setting new data must then start it again from offset 0, without another key on.
    voice(3).playing = false;
    voice(3).block_offset = 48;
    ASSERT_EQ(call_now(sceSasSetVoice, {core, 3, vag_data + 0x200, 0x40, 0}), 0u);
    EXPECT_TRUE(voice(3).playing);
    EXPECT_EQ(voice(3).block_offset, 0);
    // 63 is the highest noise frequency accepted. Only the source type changes here: the address
    // of the VAG data set just before is still in the voice.
    ASSERT_EQ(call_now(sceSasSetNoise, {core, 3, 63}), 0u);
    EXPECT_EQ(voice(3).type, sas_noise);
    EXPECT_EQ(voice(3).noise_freq, 63);
    EXPECT_EQ(voice(3).vag_address, vag_data + 0x200);
    EXPECT_EQ(call_now(sceSasSetNoise, {core, 3, 64}), 0x80420011u);
}

// Pitch runs from 0 to 0x4000 and each of the four volumes from -4,096 to 4,096, both ends
// included. 0x80000000 is the lowest signed 32-bit value, which has no positive counterpart, so a
// range test made on the absolute value could let it through.
TEST_F(SasCalls, PitchAndVolumeRanges) {
    ASSERT_EQ(init(), 0u);
    run_cases({
        {"pitch 16,384", sceSasSetPitch, {core, 0, 0x4000}, 0},
        {"pitch 16,385", sceSasSetPitch, {core, 0, 0x4001}, 0x80420012},
        {"pitch -1", sceSasSetPitch, {core, 0, minus(1)}, 0x80420012},
        {"volumes at both ends", sceSasSetVolume, {core, 1, minus(4096), 4096, 4096, minus(4096)}, 0},
        {"dry left too high", sceSasSetVolume, {core, 2, 4097, 0, 0, 0}, 0x80420018},
        {"dry right too low", sceSasSetVolume, {core, 2, 0, minus(4097), 0, 0}, 0x80420018},
        {"effect left", sceSasSetVolume, {core, 2, 0, 0, 4097, 0}, 0x80420018},
        {"effect right", sceSasSetVolume, {core, 2, 0, 0, 0, 0x80000000}, 0x80420018},
    });
    EXPECT_EQ(voice(0).pitch, 0x4000);
    EXPECT_EQ(voice(1).volume_left, -4096);
    EXPECT_EQ(voice(1).volume_right, 4096);
    EXPECT_EQ(voice(1).effect_left, 4096);
    EXPECT_EQ(voice(1).effect_right, -4096);
    EXPECT_EQ(voice(2).volume_left, 0); // a refused call stores nothing
    // Voice 2 had only refused calls, so this is the pitch that init gives a voice.
    EXPECT_EQ(voice(2).pitch, 4096);
}

// The third argument selects phases by bit: 1 attack, 2 decay, 4 sustain, 8 release. Only selected
// values are tested and stored, so 0x5 with 10, -1, 30, -1 succeeds and sets attack and sustain. A
// call is tested as a whole before anything is stored.
TEST_F(SasCalls, AdsrRatesAndCurveModes) {
    ASSERT_EQ(init(), 0u);
    run_cases({
        {"a negative selected rate", sceSasSetADSR, {core, 0, 0xF, 1, 2, minus(3), 4}, 0x80420019},
        {"a negative rate not selected", sceSasSetADSR, {core, 1, 0x5, 10, minus(1), 30, minus(1)}, 0},
        {"no phase selected", sceSasSetADSR, {core, 2, 0x10, 10, 20, 30, 40}, 0},
        {"attack mode 1", sceSasSetADSRmode, {core, 3, 1, 1}, 0x80420013},
        {"attack mode 0x80000004", sceSasSetADSRmode, {core, 3, 1, 0x80000004}, 0},
        {"decay mode 2", sceSasSetADSRmode, {core, 4, 2, 0, 2}, 0x80420013},
        {"sustain mode 6", sceSasSetADSRmode, {core, 4, 4, 0, 0, 6}, 0x80420013},
        {"release mode 4", sceSasSetADSRmode, {core, 4, 8, 0, 0, 0, 4}, 0x80420013},
        {"one bad mode stores none", sceSasSetADSRmode, {core, 4, 0xF, 2, 3, 5, 0}, 0x80420013},
        {"all four", sceSasSetADSRmode, {core, 5, 0xF, 2, 5, 0, 0x80000003}, 0},
        {"sustain level", sceSasSetSL, {core, 6, minus(5)}, 0},
    });
    EXPECT_EQ(voice(0).attack_rate, 0);
    // envelope_set tells whether the voice has an envelope of its own. A refused call leaves it
    // false, and so does one that selects no phase.
    EXPECT_FALSE(voice(0).envelope_set);
    EXPECT_EQ(voice(1).attack_rate, 10);
    EXPECT_EQ(voice(1).decay_rate, 0);
    EXPECT_EQ(voice(1).sustain_rate, 30);
    EXPECT_TRUE(voice(1).envelope_set);
    EXPECT_FALSE(voice(2).envelope_set);
    // The top bit of a mode is dropped before the test and the store: 0x80000004 becomes 4, and
    // 0x80000003 below becomes 3.
    EXPECT_EQ(voice(3).attack_mode, 4);
    EXPECT_TRUE(voice(3).envelope_set);
    // Attack mode 2 is accepted for voice 5, yet voice 4 keeps 0, because another mode in the same
    // call was refused. Decay mode 1 is likewise the value from init.
    EXPECT_EQ(voice(4).attack_mode, 0);
    EXPECT_EQ(voice(4).decay_mode, 1);
    EXPECT_FALSE(voice(4).envelope_set);
    EXPECT_EQ(voice(5).attack_mode, 2);
    EXPECT_EQ(voice(5).decay_mode, 5);
    EXPECT_EQ(voice(5).sustain_mode, 0);
    EXPECT_EQ(voice(5).release_mode, 3);
    // The sustain level is stored without a range test, negative values included, and setting it
    // alone is enough to give the voice its own envelope.
    EXPECT_EQ(voice(6).sustain_level, -5);
    EXPECT_TRUE(voice(6).envelope_set);
}

TEST_F(SasCalls, SimpleAdsrWords) {
    ASSERT_EQ(init(), 0u);
    struct Expected {
        const char* what;
        std::uint32_t w1, w2;
        std::int32_t attack_mode, attack_rate, decay_rate, sustain_level, sustain_mode, sustain_rate, release_mode,
            release_rate;
    };
    // The first word holds attack, decay and sustain level. For 0x8A53 the low digit 3 gives the
    // level, (3 + 1) << 26 = 0x10000000; the next digit 5 gives decay, 0x80000000 >> 5 =
    // 0x04000000; bits 8 to 14 hold 10, which gives attack ((7 - 2) << 26) >> 2 = 0x05000000. The
    // top bit selects attack mode 2. A decay digit of 0 would give 0x80000000, which does not fit
    // a signed value, so 0x7FFFFFFF is stored.
    const Expected cases[] = {
        {"0x000F, 0x1FC0", 0x000F, 0x1FC0, 0, 0x1C000000, 0x7FFFFFFF, 0x40000000, 0, 0, 1, 0x10000000},
        {"bent attack, exponential sustain and release", 0x8A53, 0xC0A5, 2, 0x05000000, 0x04000000, 0x10000000, 3,
         0x05000000, 3, 0x04000000},
        {"attack 127, linear release 30", 0x7F10, 0x801E, 0, 0, 0x40000000, 0x04000000, 2, 0x1C000000, 1, 0x40000000},
        {"rates that shift out give 1; release 29", 0x7E00, 0x5F9D, 0, 1, 0x7FFFFFFF, 0x04000000, 1, 1, 1, 1},
        {"release 31, exponential release 0", 0x0000, 0x003F, 0, 0x1C000000, 0x7FFFFFFF, 0x04000000, 0, 0x1C000000, 3,
         0},
        {"exponential release 0; only the low 16 bits count", 0xFFFF0000, 0xFFFF0020, 0, 0x1C000000, 0x7FFFFFFF,
         0x04000000, 0, 0x1C000000, 3, 0x7FFFFFFF},
    };
    // The second word holds sustain and release. For 0xC0A5 the top two bits give sustain mode 3;
    // bit 5 makes the release exponential, mode 3, and the low five bits hold 5, so its rate is
    // 0x80000000 >> 5 = 0x04000000. For 0x1FC0 bit 5 is clear: the release is linear, mode 1, with
    // 0x40000000 >> (0 + 2) = 0x10000000.
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(call_now(sceSasSetSimpleADSR, {core, 7, c.w1, c.w2}), 0u);
        const SasVoice& v = voice(7);
        EXPECT_EQ(v.attack_mode, c.attack_mode);
        EXPECT_EQ(v.attack_rate, c.attack_rate);
        EXPECT_EQ(v.decay_rate, c.decay_rate);
        // Neither word selects the decay mode; it is 3 in each row.
        EXPECT_EQ(v.decay_mode, 3);
        EXPECT_EQ(v.sustain_level, c.sustain_level);
        EXPECT_EQ(v.sustain_mode, c.sustain_mode);
        EXPECT_EQ(v.sustain_rate, c.sustain_rate);
        EXPECT_EQ(v.release_mode, c.release_mode);
        EXPECT_EQ(v.release_rate, c.release_rate);
        EXPECT_TRUE(v.envelope_set);
    }
    // Bit 13 of the second word is refused with the code for a bad mode, and voice 8 is left
    // without an envelope of its own.
    EXPECT_EQ(call_now(sceSasSetSimpleADSR, {core, 8, 0x000F, 0x2000}), 0x80420013u);
    EXPECT_FALSE(voice(8).envelope_set);
}

// The rows build on each other: the first key off fails because nothing is keyed yet, and the
// second key on fails because the first one succeeded.
TEST_F(SasCalls, KeyOnAndKeyOff) {
    ASSERT_EQ(init(), 0u);
    const std::uint32_t size = put_vag({counting_block(1)});
    ASSERT_EQ(call_now(sceSasSetVoice, {core, 0, vag_data, size, 0}), 0u);
    ASSERT_EQ(call_now(sceSasSetNoise, {core, 1, 5}), 0u);
    ASSERT_EQ(call_now(sceSasSetSL, {core, 1, 0}), 0u); // an envelope of its own
    run_cases({
        {"key off before key on", sceSasSetKeyOff, {core, 0}, 0x80420016},
        {"key on", sceSasSetKeyOn, {core, 0}, 0},
        {"key on twice", sceSasSetKeyOn, {core, 0}, 0x80420016},
        {"a voice without a source", sceSasSetKeyOn, {core, 2}, 0},
        {"noise with an envelope", sceSasSetKeyOn, {core, 1}, 0},
    });
    EXPECT_TRUE(voice(0).key_on);
    EXPECT_TRUE(voice(0).playing);
    EXPECT_EQ(voice(0).env_phase, env_attack);
    EXPECT_EQ(voice(0).start_delay, 0u); // the built-in envelope starts at once
    // A voice without a source accepts the key but has nothing to play, so key_on and playing can
    // differ.
    EXPECT_TRUE(voice(2).key_on);
    EXPECT_FALSE(voice(2).playing);
    // A voice with its own envelope starts late: by 32 for noise here and by 33 for VAG data
    // below.
    EXPECT_EQ(voice(1).start_delay, 32u);
    // A bit is set for a voice that is not playing. Voices 0 and 1 play, so bits 0 and 1 are clear
    // and the word is 0xFFFFFFFC; voice 2, keyed but silent, counts as ended.
    EXPECT_EQ(call_now(sceSasGetEndFlag, {core}), 0xFFFFFFFCu);

    ASSERT_EQ(call_now(sceSasSetSL, {core, 3, 0}), 0u);
    ASSERT_EQ(call_now(sceSasSetVoice, {core, 3, vag_data, size, 0}), 0u);
    ASSERT_EQ(call_now(sceSasSetKeyOn, {core, 3}), 0u);
    EXPECT_EQ(voice(3).start_delay, 33u); // a VAG voice with an envelope

    // Set by hand, so that the query is seen to return the voice's current height unchanged.
    voice(0).height = 1234;
    EXPECT_EQ(call_now(sceSasGetEnvelopeHeight, {core, 0}), 1234u);
    // Key off only moves the voice into its release phase. The key state changes at once, which is
    // why a second key off is refused while the voice still plays.
    ASSERT_EQ(call_now(sceSasSetKeyOff, {core, 0}), 0u);
    EXPECT_FALSE(voice(0).key_on);
    EXPECT_EQ(voice(0).env_phase, env_release);
    EXPECT_TRUE(voice(0).playing); // until the release ends
    EXPECT_EQ(call_now(sceSasSetKeyOff, {core, 0}), 0x80420016u);

    // A paused voice can be keyed neither on nor off.
    ASSERT_EQ(call_now(sceSasSetPause, {core, 0x3, 1}), 0u);
    // Voice 0 is keyed off and voice 1 keyed on, so without the pause both calls would be
    // accepted; the refusals come from the pause alone.
    EXPECT_EQ(call_now(sceSasSetKeyOn, {core, 0}), 0x80420016u);
    EXPECT_EQ(call_now(sceSasSetKeyOff, {core, 1}), 0x80420016u);
    EXPECT_TRUE(voice(1).key_on);
}

TEST_F(SasCalls, PauseAndEndFlags) {
    ASSERT_EQ(init(), 0u);
    EXPECT_EQ(call_now(sceSasGetEndFlag, {core}), 0xFFFFFFFFu);
    EXPECT_EQ(call_now(sceSasGetPauseFlag, {core}), 0u);
    // The mask 0x80000005 names voices 0, 2 and 31, and any value other than 0 pauses them.
    ASSERT_EQ(call_now(sceSasSetPause, {core, 0x80000005, 7}), 0u);
    EXPECT_EQ(call_now(sceSasGetPauseFlag, {core}), 0x80000005u);
    EXPECT_TRUE(voice(31).paused);
    // Resuming affects only the voices in the mask: clearing bits 0 and 31 of 0x80000005 leaves
    // 0x4, voice 2.
    ASSERT_EQ(call_now(sceSasSetPause, {core, 0x80000001, 0}), 0u);
    EXPECT_EQ(call_now(sceSasGetPauseFlag, {core}), 0x4u);
    // Playing voices clear their bits: 0xFFFFFFFF without bits 4 and 31 is 0x7FFFFFEF.
    voice(4).playing = true;
    voice(31).playing = true;
    EXPECT_EQ(call_now(sceSasGetEndFlag, {core}), 0x7FFFFFEFu);
    // A second init replaces everything.
    ASSERT_EQ(init(), 0u);
    EXPECT_EQ(call_now(sceSasGetEndFlag, {core}), 0xFFFFFFFFu);
    EXPECT_EQ(call_now(sceSasGetPauseFlag, {core}), 0u);
}

// Delay is tested before feedback, so 128 for both returns the delay's code. Both run from 0 to
// 127, and the effect volumes from 0 to 4,096; unlike a voice's volumes, these may not be
// negative.
TEST_F(SasCalls, EffectSettings) {
    ASSERT_EQ(init(), 0u);
    run_cases({
        {"type -2", sceSasRevType, {core, minus(2)}, 0x80420020},
        {"type 9", sceSasRevType, {core, 9}, 0x80420020},
        {"delay 128, before the feedback", sceSasRevParam, {core, 128, 128}, 0x80420022},
        {"feedback 128", sceSasRevParam, {core, 127, 128}, 0x80420021},
        {"delay -1", sceSasRevParam, {core, minus(1), 0}, 0x80420022},
        {"delay and feedback", sceSasRevParam, {core, 127, 127}, 0},
        {"effect volume 4,097", sceSasRevEVOL, {core, 0, 4097}, 0x80420023},
        {"effect volume -1", sceSasRevEVOL, {core, minus(1), 0}, 0x80420023},
        {"effect volumes", sceSasRevEVOL, {core, 4096, 17}, 0},
        {"dry off, wet on", sceSasRevVON, {core, 0, 0x100}, 0},
    });
    const SasCore& c = sas_core();
    EXPECT_EQ(c.effect_delay, 127);
    EXPECT_EQ(c.effect_feedback, 127);
    EXPECT_EQ(c.effect_volume_left, 4096);
    EXPECT_EQ(c.effect_volume_right, 17);
    // Any value other than 0 switches a path on, even one such as 0x100 whose low byte is 0.
    EXPECT_FALSE(c.dry_on);
    EXPECT_TRUE(c.wet_on);
}

// Setting the type allocates nothing. The lines appear at the first render with the wet path on,
// which also moves the position on by one grain of 256.
TEST_F(SasCalls, RevTypeKeepsTheDelayLinesForTheSameTypeAndClearsThemForAnother) {
    ASSERT_EQ(init(), 0u);
    ASSERT_EQ(call_now(sceSasRevType, {core, 2}), 0u);
    ASSERT_EQ(call_now(sceSasRevVON, {core, 1, 1}), 0u);
    ASSERT_EQ(call_now(sceSasCore, {core, sas_output}), 0u); // the wet render makes the lines
    SasCore& c = sas_core();
    ASSERT_EQ(c.delay_left.size(), sas_delay_entries);
    // A mark in the line, to tell lines that were kept from lines cleared and made again at the
    // same size.
    c.delay_left[5] = 99;
    EXPECT_EQ(c.delay_position, 256u);
    ASSERT_EQ(call_now(sceSasRevType, {core, 2}), 0u);
    EXPECT_EQ(c.delay_left.size(), sas_delay_entries);
    EXPECT_EQ(c.delay_left[5], 99);
    EXPECT_EQ(c.delay_position, 256u);
    // Type -1 is accepted, as the lowest valid type. It differs from 2, so both lines are emptied
    // and the position returns to 0.
    ASSERT_EQ(call_now(sceSasRevType, {core, minus(1)}), 0u);
    EXPECT_EQ(c.effect_type, -1);
    EXPECT_TRUE(c.delay_left.empty());
    EXPECT_TRUE(c.delay_right.empty());
    EXPECT_EQ(c.delay_position, 0u);
}

// In mode 0 a grain of 256 needs 256 x 2 channels x 2 bytes = 1,024 bytes. An output 1,020 bytes
// before the end of RAM is therefore 4 bytes short, while one at 1,024 just fits.
TEST_F(SasCalls, RenderCallErrors) {
    ASSERT_EQ(init(256, 0), 0u);
    run_cases({
        {"an output beyond RAM", sceSasCore, {core, 0x0A000000 - 1020}, 0x80420014},
        {"an output at the end of RAM", sceSasCore, {core, 0x0A000000 - 1024}, 0},
        {"a mix buffer outside guest memory", sceSasCoreWithMix, {core, 0x100, 0, 0}, 0x80420014},
        {"a mix volume of 4,097", sceSasCoreWithMix, {core, sas_output, 4097, 0}, 0x80420018},
        {"a mix volume of -1", sceSasCoreWithMix, {core, sas_output, 0, minus(1)}, 0x80420018},
    });
    // Only a render that passed its tests is counted: one of the two core calls, and none of the
    // three refused mixes.
    EXPECT_EQ(sas_call_counts().core_calls, 1u);
    EXPECT_EQ(sas_call_counts().core_with_mix_calls, 0u);
    ASSERT_EQ(init(256, 1), 0u);
    // A new init sets the render counts back to 0.
    EXPECT_EQ(sas_call_counts().core_calls, 0u);
    // Planar output takes twice the room, 2,048 bytes. Mixing is refused in this mode before its
    // address and volumes are tested: both are bad in the last row, yet the code returned is the
    // one for the mode.
    run_cases({
        {"planar output needs two grains of stereo", sceSasCore, {core, 0x0A000000 - 1024}, 0x80420014},
        {"planar output", sceSasCore, {core, 0x0A000000 - 2048}, 0},
        {"mixing in planar mode", sceSasCoreWithMix, {core, 0x100, 9999, 9999}, 0x800001FF},
    });
}

TEST_F(SasCalls, TheRegisteredHandlersAnswerByNid) {
    ASSERT_EQ(init(), 0u);
    AllegrexContext c{};
    c.gpr[reg::a0] = core;
    // Goes through the dispatcher with the core in a0 and the answer in v0. With no voice playing
    // it must match the direct call, all 32 bits set.
    orvix::call_hle(rt(), "sceSasCore", 0x68A46B95, c); // __sceSasGetEndFlag
    EXPECT_EQ(c.gpr[reg::v0], 0xFFFFFFFFu);
    // The table's names start with two underscores, unlike the handlers. The at() calls below
    // throw if a name is missing, which also fails the test.
    std::map<std::string, HleFunction> by_name;
    for (const ProfileHandler& e : sas_profile_handlers()) {
        EXPECT_NE(e.handler, nullptr) << e.name;
        by_name[e.name] = e.handler;
    }
    EXPECT_EQ(by_name.at("__sceSasCoreWithMix"), &sceSasCoreWithMix);
    EXPECT_EQ(by_name.at("__sceSasSetPause"), &sceSasSetPause);
}

// The switches are read again here and once more after each test (by the fixture), when they are back as they were.
class SasDiagnostics : public SasFixture {
protected:
    // Members are built before this body runs, so the reload sees the values that diag_ and
    // audio_diag_ have just set.
    SasDiagnostics() { reload_sas_diag(); }
    orvix::test::ScopedEnv diag_{"ORVIX_SAS_DIAG", std::string("1")};
    orvix::test::ScopedEnv audio_diag_{"ORVIX_AUDIO_DIAG", std::nullopt};
};

TEST_F(SasDiagnostics, VolumeKeyAndRenderLines) {
    ASSERT_TRUE(sas_diag_enabled());
    ASSERT_EQ(init(), 0u);
    const std::uint32_t size = put_vag({counting_block(1), counting_block(2)});
    // Capture starts after init, so the text holds only what the calls below write.
    testing::internal::CaptureStderr();
    call_now(sceSasSetVoice, {core, 4, vag_data, size, 1});
    call_now(sceSasSetVolume, {core, 4, 4096, minus(7), 0, 0}); // no effect send: no line
    call_now(sceSasSetVolume, {core, 4, 4096, minus(7), 0, 12});
    call_now(sceSasSetVolume, {core, 4, 4096, 4097, 1, 1}); // refused: no line
    call_now(sceSasSetKeyOn, {core, 4});
    call_now(sceSasSetPitch, {core, 5, 100});
    call_now(sceSasSetNoise, {core, 5, 3});
    call_now(sceSasSetKeyOn, {core, 5});
    call_now(sceSasRevType, {core, 3});
    for (int i = 0; i < 3; ++i) {
        call_now(sceSasCore, {core, sas_output});
    }
    call_now(sceSasSetKeyOff, {core, 4});
    call_now(sceSasRevVON, {core, 0, 1});
    call_now(sceSasCoreWithMix, {core, sas_output, 4096, 4096});
    const std::string err = testing::internal::GetCapturedStderr();
    // SetVoice, SetPitch, SetNoise and RevType write nothing, though their values show up in later
    // lines. The two render calls count separately, so the mix is call=1 after three core calls.
    // By key off, voice 4 has reached a height of 1,073,741,824, which is 0x40000000.
    EXPECT_EQ(err, "[sas] volume voice=4 dry=4096,-7 effect=0,12\n"
                   "[sas] keyon voice=4 type=1 pitch=4096 loop=1\n"
                   "[sas] keyon voice=5 type=2 pitch=100 loop=0\n"
                   "[sas] core call=1 voices=2 dry=1 wet=0 effect_type=3 grain=256\n"
                   "[sas] core call=2 voices=2 dry=1 wet=0 effect_type=3 grain=256\n"
                   "[sas] core call=3 voices=2 dry=1 wet=0 effect_type=3 grain=256\n"
                   "[sas] keyoff voice=4 loop=1 release_mode=1 release_rate=0 height=1073741824\n"
                   "[sas] core-with-mix call=1 voices=2 dry=0 wet=1 effect_type=3 grain=256\n");
}

// Of 512 renders ten are written: calls 1 to 8, then 256 and 512. They are written even with no
// voice playing.
TEST_F(SasDiagnostics, RenderLinesForTheFirstEightCallsAndEvery256th) {
    ASSERT_EQ(init(64), 0u);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 512; ++i) {
        call_now(sceSasCore, {core, sas_output});
    }
    const std::string err = testing::internal::GetCapturedStderr();
    std::string expected;
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 256, 512}) {
        expected += "[sas] core call=" + std::to_string(n) + " voices=0 dry=1 wet=0 effect_type=-1 grain=64\n";
    }
    EXPECT_EQ(err, expected);
}

TEST_F(SasCalls, NoDiagnosticLinesWithoutTheSwitches) {
    orvix::test::ScopedEnv sas("ORVIX_SAS_DIAG", std::nullopt);
    orvix::test::ScopedEnv audio("ORVIX_AUDIO_DIAG", std::nullopt);
    // The switches are read only on a reload, so changing the environment has no effect until this
    // call.
    reload_sas_diag();
    ASSERT_EQ(init(), 0u);
    testing::internal::CaptureStderr();
    // With effect volumes other than 0 this would write a volume line if a switch were on; key on,
    // render and key off would write theirs too.
    call_now(sceSasSetVolume, {core, 0, 1, 1, 1, 1});
    call_now(sceSasSetNoise, {core, 0, 1});
    call_now(sceSasSetKeyOn, {core, 0});
    call_now(sceSasCore, {core, sas_output});
    call_now(sceSasSetKeyOff, {core, 0});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SasCalls, TheAudioSwitchTurnsTheLinesOnToo) {
    orvix::test::ScopedEnv sas("ORVIX_SAS_DIAG", std::nullopt);
    // Being set is what counts, not the value: "0" turns the lines on as well.
    orvix::test::ScopedEnv audio("ORVIX_AUDIO_DIAG", std::string("0"));
    reload_sas_diag();
    EXPECT_TRUE(sas_diag_enabled());
    // Unsets the variable on top of the "0" above. The scopes end in reverse order, so the state
    // from before the test comes back last.
    orvix::test::ScopedEnv audio_off("ORVIX_AUDIO_DIAG", std::nullopt);
    reload_sas_diag();
    EXPECT_FALSE(sas_diag_enabled());
}

} // namespace
} // namespace mox::test
