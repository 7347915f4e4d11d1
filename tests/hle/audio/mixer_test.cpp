// The host audio mixer against the fake sound device, with given guest times: the timeline rules, the resampling,
// the pump's queue policy and its messages, the switches, shutdown and a device that fails.
#include "tests/hle/audio/mixer_fixture.h"

#include <algorithm>
#include <iterator>

namespace mox::test {
namespace {

// The mixer takes the first submit's now as the time of frame 0, and time_of_frame counts from
// this same value by default. A test that first submits at another time must pass that time as the
// base.
constexpr std::uint64_t B = MixerFixture::base_us_default;

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class Mixer : public MixerFixture {};

std::vector<std::int16_t> frames_of(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count) {
    return {samples.begin() + static_cast<std::ptrdiff_t>(first * 2),
            samples.begin() + static_cast<std::ptrdiff_t>((first + count) * 2)};
}

// The base comes from now and not from the block's own time, so the distance between the two
// becomes silence in the ring in front of the block.
TEST_F(Mixer, AFirstBlockLaterThanNowLandsAtItsFrame) {
    submit(ramp(512), B + 10000, B);
    EXPECT_EQ(host().base_time_us, B);
    EXPECT_EQ(host().output_frame, 0u);
    EXPECT_EQ(host().channels[0].write_frame, 441u + 512u); // 10 ms is 441 frames
    EXPECT_EQ(ring_frame(440), std::make_pair(0, 0));
    EXPECT_EQ(ring_frame(441), std::make_pair(1, -1));
    EXPECT_EQ(ring_frame(441 + 511), std::make_pair(512, -512));
    EXPECT_EQ(device().calls, (std::vector<std::string>{"open", "pause"}));
}

// A block is appended where the channel's last one ended while its scheduled frame is at most 64
// frames further on; beyond that the channel jumps to the scheduled frame and leaves silence
// between. The two submits sit on either side of the limit: 576 against 512, then 1,089 against
// 1,024.
TEST_F(Mixer, DriftOf64KeepsTheTimelineAnd65ResyncsOnce) {
    set_switch("ORVIX_AUDIO_DIAG", std::string("1"));
    submit(ramp(512), B, B);
    submit(ramp(512, 1000), time_of_frame(512 + 64), B);
    EXPECT_EQ(host().resyncs, 0u);
    EXPECT_EQ(ring_frame(512), std::make_pair(1000, -1000)); // continues where the channel left off
    EXPECT_EQ(host().channels[0].write_frame, 1024u);

    CaptureStderr();
    submit(ramp(512, 2000), time_of_frame(1024 + 65), B);
    EXPECT_EQ(GetCapturedStderr(), "[audio-host] channel 0 timeline resync old=1024 scheduled=1089\n");
    EXPECT_EQ(host().resyncs, 1u);
    EXPECT_EQ(ring_frame(1088), std::make_pair(0, 0));
    EXPECT_EQ(ring_frame(1089), std::make_pair(2000, -2000));
}

// Resampling interpolates from the last frame of the previous block. After a change of rate or
// layout that frame is not used: from 200 to 400 at half rate the midpoint 300 comes first, but
// with either change the output is 400 at once.
TEST_F(Mixer, ARateOrLayoutChangeEmitsItsFirstFrameUnfiltered) {
    struct Case {
        const char* what;
        std::vector<std::int16_t> second;
        bool stereo;
        std::int32_t rate;
        std::int32_t first_left; // the output frame after the first block's three
    };
    const Case cases[] = {
        {"same format interpolates", {400, -400}, true, 22050, 300},
        {"new rate", {400, -400}, true, 44100, 400},
        {"mono", {400}, false, 22050, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart_mixer();
        submit({100, -100, 200, -200}, B, B, 0, true, 22050);
        ASSERT_EQ(host().channels[0].write_frame, 3u); // 100, then 150 and 200
        EXPECT_EQ(ring_frame(1), std::make_pair(150, -150));
        submit(c.second, time_of_frame(3), B, 0, c.stereo, c.rate);
        EXPECT_EQ(ring_frame(3).first, c.first_left);
        EXPECT_EQ(host().resyncs, 0u);
    }
}

// The first input frame gives one output frame and each later one gives two, the midpoint and the
// frame itself: 1 + 4,095 * 2 = 8,191. Input frame k, counted from 0, lands at output frame 2k.
TEST_F(Mixer, HalfRateInputEmitsTwoFramesPerFrameAfterTheFirst) {
    const std::vector<std::int16_t> samples = ramp(4096);
    submit(samples, B, B, 2, true, 22050);
    const MixerChannel& c = host().channels[2];
    EXPECT_EQ(c.write_frame, 8191u);
    EXPECT_TRUE(c.primed);
    EXPECT_EQ(c.prev_left, 4096); // the last input frame waits for the next block
    EXPECT_EQ(ring_frame(8190), std::make_pair(4096, -4096));
    // The right side tells truncation from rounding down: -4,095.5 becomes -4,095, where rounding
    // down would give -4,096.
    EXPECT_EQ(ring_frame(8189), std::make_pair(4095, -4095)); // (4095 + 4096) / 2 truncated
}

// A block is handed over once its end is at least 1,024 frames behind the tick's guest frame: at
// frame 3,584 that is 2,560 frames, or five blocks. The device stays paused until the sixth.
TEST_F(Mixer, PlaybackStartsInThePumpThatQueuesTheSixthBlock) {
    set_switch("ORVIX_AUDIO_DIAG", std::string("1"));
    const std::vector<std::int16_t> samples = ramp(8192);
    CaptureStderr();
    submit(samples, B, B);
    EXPECT_EQ(GetCapturedStderr(),
              "[audio-host] waveOut 44100Hz stereo block_frames=512 blocks=24 prebuffer_blocks=6 prebuffer_ms=69\n");

    audio_host_tick(time_of_frame(1024 + 5 * 512)); // due up to 1,024 frames behind
    EXPECT_EQ(device().count("write"), 5u);
    EXPECT_EQ(device().count("restart"), 0u);
    EXPECT_FALSE(host().playback);

    CaptureStderr();
    audio_host_tick(time_of_frame(1024 + 6 * 512));
    EXPECT_EQ(GetCapturedStderr(), "[audio-host] waveOut started with 6 prebuffered blocks\n");
    ASSERT_GE(device().calls.size(), 2u);
    EXPECT_EQ(device().calls[device().calls.size() - 2], "write 5");
    EXPECT_EQ(device().calls.back(), "restart");
    EXPECT_TRUE(host().playback);
    EXPECT_EQ(device().played, frames_of(samples, 0, 3072));
    EXPECT_EQ(ring_frame(0), std::make_pair(0, 0)); // consumed frames are cleared
}

// With eight blocks queued and none completed, the playing mixer takes no more. Blocks that fall
// due are given up instead of waiting: the read position moves past them and their frames are
// cleared, which keeps the output in step with guest time.
TEST_F(Mixer, AFullQueueWhilePlayingCountsDueFramesLate) {
    const std::vector<std::int16_t> samples = ramp(8192);
    submit(samples, B, B);
    audio_host_tick(time_of_frame(4096)); // six blocks: playing
    audio_host_tick(time_of_frame(5120)); // two more: eight queued
    EXPECT_EQ(device().count("write"), 8u);
    EXPECT_EQ(host().late_frames, 0u);

    audio_host_tick(time_of_frame(6144)); // two blocks due
    EXPECT_EQ(device().count("write"), 8u);
    EXPECT_EQ(host().late_frames, 1024u);
    EXPECT_EQ(host().output_frame, 5120u);
    EXPECT_EQ(ring_frame(4096), std::make_pair(0, 0));
    EXPECT_EQ(ring_frame(5119), std::make_pair(0, 0));
    EXPECT_EQ(ring_frame(5120), std::make_pair(5121, -5121));
}

// When the device has finished all it was given, the next tick pauses it and gathers blocks again,
// this time up to recovery_blocks instead of prebuffer_blocks.
TEST_F(Mixer, AnUnderrunPausesUntilTheRecoveryBlocksAreQueued) {
    set_switch("ORVIX_AUDIO_DIAG", std::string("1"));
    submit(ramp(12288), B, B);
    audio_host_tick(time_of_frame(4096));
    audio_host_tick(time_of_frame(5120));
    device().complete_all();

    audio_host_tick(time_of_frame(6144)); // ran dry: pause, then refill from 1,024 frames behind
    EXPECT_FALSE(host().playback);
    EXPECT_TRUE(host().recovering);
    EXPECT_EQ(host().underrun_rebuffers, 1u);
    EXPECT_EQ(device().calls.back(), "write 9"); // two blocks, 4,096 to 5,119
    EXPECT_EQ(device().calls[device().calls.size() - 2], "prepare 9");
    EXPECT_TRUE(device().paused);

    CaptureStderr();
    audio_host_tick(time_of_frame(5120 + 1024 + 5 * 512)); // seven blocks: one short of recovery_blocks (8)
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_FALSE(host().playback);
    CaptureStderr();
    audio_host_tick(time_of_frame(5120 + 1024 + 6 * 512));
    // The 16 covers the eight blocks written before the underrun and the eight written since.
    EXPECT_EQ(GetCapturedStderr(), "[audio-host] waveOut started with 16 prebuffered blocks\n");
    EXPECT_TRUE(host().playback);
    EXPECT_FALSE(host().recovering);
    EXPECT_FALSE(device().paused);
}

// The number is read with C base prefixes, so 010 is 8, and then held between 2 and 22. Text that
// is not wholly a number, such as 12ms, falls back to 6. The recovery count is two more with the
// same upper limit, so 22 stays 22.
TEST_F(Mixer, PrebufferBlocksFromTheSwitch) {
    struct Case {
        std::optional<std::string> value;
        std::uint64_t prebuffer, recovery;
    };
    const Case cases[] = {
        {std::nullopt, 6, 8}, {"1", 2, 4},    {"40", 22, 22}, {"0x10", 16, 18},
        {"010", 8, 10},       {"text", 6, 8}, {"12ms", 6, 8}, {"", 6, 8},
    };
    for (const Case& c : cases) {
        if (c.value && c.value->empty() && !orvix::test::empty_env_values_supported()) {
            continue;
        }
        SCOPED_TRACE(c.value.value_or("(unset)"));
        restart_mixer();
        // Set without reading the switches again, because the mixer reads this one when the first
        // submit starts it. It must be in place before that submit.
        ScopedEnv env("ORVIX_AUDIO_PREBUFFER_BLOCKS", c.value);
        submit(ramp(64), B, B);
        EXPECT_EQ(host().prebuffer_blocks, c.prebuffer);
        EXPECT_EQ(host().recovery_blocks, c.recovery);
    }
}

// Only the exact text 0 and an empty value switch the audio off. The value 00 leaves it on, so the
// comparison is by text and not by number.
TEST_F(Mixer, AudioSwitchOffMakesSubmitAndTickDoNothing) {
    struct Case {
        std::string value;
        bool on;
    };
    for (const Case& c : {Case{"0", false}, Case{"", false}, Case{"00", true}, Case{"yes", true}}) {
        if (c.value.empty() && !orvix::test::empty_env_values_supported()) {
            continue;
        }
        SCOPED_TRACE(c.value);
        restart_mixer();
        // The restart shuts down the mixer of the case before, which can log device calls of its
        // own.
        device().calls.clear();
        set_switch("ORVIX_AUDIO", c.value);
        EXPECT_EQ(audio_host_enabled(), c.on);
        submit(ramp(4096), B, B);
        audio_host_tick(time_of_frame(4096));
        EXPECT_EQ(!device().calls.empty(), c.on);
        EXPECT_EQ(host().ready, c.on);
    }
}

TEST_F(Mixer, ShutdownReturnsToUnstartedAndTheNextSubmitOpensAgain) {
    set_switch("ORVIX_AUDIO_DIAG", std::string("1"));
    submit(ramp(8192), B, B);
    audio_host_tick(time_of_frame(4096));
    audio_host_tick(time_of_frame(5120));
    audio_host_tick(time_of_frame(6144)); // 1,024 late frames
    device().calls.clear();

    CaptureStderr();
    audio_host_shutdown();
    EXPECT_EQ(GetCapturedStderr(), "[audio-host] shutdown late_frames=1024 overrun_frames=0\n");
    // Reset comes first because a waveOut header may not be unprepared while it is still queued.
    // Eight blocks were written, so eight headers are released before the close.
    std::vector<std::string> expected = {"reset"};
    for (int i = 0; i < 8; ++i) {
        expected.push_back("unprepare " + std::to_string(i));
    }
    expected.push_back("close");
    EXPECT_EQ(device().calls, expected);
    EXPECT_TRUE(host().ring.empty());
    EXPECT_FALSE(host().started || host().ready || host().playback || host().recovering);
    EXPECT_EQ(host().output_frame, 0u);
    EXPECT_EQ(host().written_blocks, 0u);
    EXPECT_EQ(host().late_frames, 0u);
    EXPECT_FALSE(host().channels[0].active);
    EXPECT_EQ(host().channels[0].write_frame, 0u);
    EXPECT_FALSE(out().opened);
    EXPECT_EQ(out().device, nullptr);

    device().calls.clear();
    audio_host_shutdown(); // not ready: nothing
    EXPECT_TRUE(device().calls.empty());
    submit(ramp(64), B + 500, B + 500);
    EXPECT_EQ(device().calls, (std::vector<std::string>{"open", "pause"}));
    EXPECT_EQ(host().base_time_us, B + 500);
}

// Two blocks are below the prebuffer of six, so the device is still paused from its opening.
// Shutdown resumes it before the reset, a step that is absent when the mixer is playing.
TEST_F(Mixer, ShutdownWhilePausedRestartsBeforeTheReset) {
    submit(ramp(2048), B, B);
    audio_host_tick(time_of_frame(2048)); // two blocks, still prebuffering
    device().calls.clear();
    audio_host_shutdown();
    EXPECT_EQ(device().calls, (std::vector<std::string>{"restart", "reset", "unprepare 0", "unprepare 1", "close"}));
}

// The failure is kept in out().open_failed, so the device is tried once and later submits do not
// open it again, even though the open would now succeed. A fresh WaveOutDevice, as restart_mixer
// makes, clears it.
TEST_F(Mixer, AFailedOpenStaysSilentForTheRun) {
    set_switch("ORVIX_AUDIO_DIAG", std::string("1"));
    device().open_result = 2;
    CaptureStderr();
    submit(ramp(4096), B, B);
    EXPECT_EQ(GetCapturedStderr(), "[audio-host] waveOutOpen failed code=2\n");
    device().open_result = 0;
    submit(ramp(4096), B, B);
    audio_host_tick(time_of_frame(4096));
    audio_host_shutdown();
    submit(ramp(4096), B, B); // shutdown does not forget the failure
    EXPECT_EQ(device().calls, (std::vector<std::string>{"open"}));
    EXPECT_TRUE(out().open_failed);
    EXPECT_FALSE(host().ready);
    EXPECT_FALSE(host().started);
}

// The read position moves and the ring is cleared only after the device has accepted the block. A
// failure at either step leaves both as they were, so a tick at the same guest time finds the same
// block due.
TEST_F(Mixer, AFailedHandOffKeepsTheBlockForTheRetry) {
    set_switch("ORVIX_AUDIO_DIAG", std::string("1"));
    const std::vector<std::int16_t> samples = ramp(2048);
    submit(samples, B, B);

    device().prepare_result = 11;
    CaptureStderr();
    audio_host_tick(time_of_frame(1536));
    EXPECT_EQ(GetCapturedStderr(), "[audio-host] waveOutPrepareHeader failed code=11\n");
    EXPECT_EQ(host().output_frame, 0u);
    EXPECT_EQ(ring_frame(0), std::make_pair(1, -1));

    device().prepare_result = 0;
    device().write_result = 7;
    device().calls.clear();
    CaptureStderr();
    audio_host_tick(time_of_frame(1536));
    EXPECT_EQ(GetCapturedStderr(), "[audio-host] waveOutWrite failed code=7\n");
    // The header was already prepared when the write failed, so it is unprepared again and slot 0
    // can be used for the next try.
    EXPECT_EQ(device().calls, (std::vector<std::string>{"prepare 0", "write 0", "unprepare 0"}));
    EXPECT_EQ(host().output_frame, 0u);
    EXPECT_EQ(host().written_blocks, 0u);

    device().write_result = 0;
    audio_host_tick(time_of_frame(1536));
    EXPECT_EQ(host().output_frame, 512u);
    // The device is still paused here: played holds what was handed over, not what was heard.
    EXPECT_EQ(device().played, frames_of(samples, 0, 512)); // the retry sends the same frames
}

// A channel whose write position has fallen behind the read position is moved up to it, and the
// gap counts as late while the block is still written whole. A block too far ahead is dropped and
// counts as overrun.
TEST_F(Mixer, LateAndOverrunFramesAreCounted) {
    submit(ramp(512), B, B, 1); // channel 1 ends at frame 512
    submit(ramp(8192, 5), B, B, 0);
    audio_host_tick(time_of_frame(4096)); // read position 3072
    submit(ramp(512, 100), time_of_frame(512), time_of_frame(4096), 1);
    EXPECT_EQ(host().late_frames, 3072u - 512u);
    EXPECT_EQ(host().channels[1].write_frame, 3072u + 512u);
    EXPECT_EQ(ring_frame(3072).first, 100 + 3072 + 5); // channel 1's first frame on channel 0's

    submit(ramp(512), B + 2100000, time_of_frame(4096), 2); // frame 92,610: past the horizon
    EXPECT_EQ(host().overrun_frames, 512u);
}

// The ring keeps wider sums, so loud channels may pass the 16-bit range there and are cut only at
// the hand-off. Volume 0x8000 is full scale and 0x4000 half: 30,000 * 0x4000 >> 15 = 15,000.
TEST_F(Mixer, ChannelsAddWithTheirVolumesAndThePumpClamps) {
    submit(ramp(16, 30000), B, B, 0, true, 44100, 0x8000);
    submit(ramp(16, 30000), B, B, 1, true, 44100, 0x4000);
    EXPECT_EQ(ring_frame(0), std::make_pair(30000 + 15000, -30000 - 15000));
    submit({-3, -3}, time_of_frame(16), B, 0);
    submit({-3, -3}, time_of_frame(16), B, 1, true, 44100, 0x4000);
    EXPECT_EQ(ring_frame(16), std::make_pair(-3 - 2, -3 - 2)); // the shift rounds towards minus infinity
    audio_host_tick(time_of_frame(1536));
    ASSERT_EQ(device().played.size(), 1024u);
    EXPECT_EQ(device().played[0], 32767);
    EXPECT_EQ(device().played[1], -32768);
}

// Calls audio_host_submit directly, as the helper derives the frame count from the samples and
// cannot give a wrong one. A refused submit must not even open the device.
TEST_F(Mixer, InvalidSubmitsAreIgnored) {
    audio_host_submit(ramp(4), 4, true, 0x8000, 0x8000, 44100, 9, B, B);  // channel 9
    audio_host_submit(ramp(4), 0, true, 0x8000, 0x8000, 44100, 0, B, B);  // no frames
    audio_host_submit(ramp(4), 5, true, 0x8000, 0x8000, 44100, 0, B, B);  // too few samples
    audio_host_submit(ramp(4), 4, true, 0x8000, 0x8000, -44100, 0, B, B); // a negative rate would never advance
    EXPECT_TRUE(device().calls.empty());
    audio_host_submit(ramp(4), 8, false, 0x8000, 0x8000, 0, 8, B, B); // mono, rate 0 is 44,100, slot 8
    EXPECT_EQ(host().channels[8].write_frame, 8u);
    EXPECT_EQ(host().channels[8].input_rate, 44100);
}

// The slot is first given mono and 22,050, so that the stereo and 44,100 found afterwards cannot
// be left over from the submit.
TEST_F(Mixer, ResetChannelReturnsASlotToItsDefaults) {
    submit(ramp(64), B, B, 3, false, 22050);
    audio_host_reset_channel(3);
    audio_host_reset_channel(9); // ignored
    const MixerChannel& c = host().channels[3];
    EXPECT_FALSE(c.active || c.primed);
    EXPECT_EQ(c.input_rate, 44100);
    EXPECT_TRUE(c.stereo && c.last_stereo);
    EXPECT_EQ(c.write_frame, 0u);
}

} // namespace
} // namespace mox::test
