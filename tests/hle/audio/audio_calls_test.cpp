// The sceAudio calls at handler level: reservation and its errors, the channel timeline, the rest length, blocking
// and non-blocking output, and what reaches the mixer.
#include "hle/kernel/time_calls.h"
#include "hle/media/audio_calls.h"
#include "tests/hle/audio/mixer_fixture.h"
#include "tests/hle/kernel_fixture.h"

namespace mox::test {
namespace {

using Trace = std::vector<std::string>;

constexpr std::uint32_t boot = 0x08800000;
constexpr std::uint32_t any = 0xFFFFFFFF; // channel -1
// First address past guest RAM, used to place buffers that just fit or just overrun.
constexpr std::uint32_t ram_end = 0x0A000000;

// Calls the handlers directly, or from a scripted guest thread, with a sandboxed mixer behind
// them. Tests move kernel.clock by hand, so timeline values are exact. The channel table is
// reached through audio_channels() and outlives a single test, so it is cleared both before and
// after; a reservation left behind would change which channel the next test gets.
class AudioCalls : public KernelFixture {
protected:
    AudioCalls() { audio_channels().fill(AudioChannel{}); }
    ~AudioCalls() override { audio_channels().fill(AudioChannel{}); }

    // A guest buffer of frames stereo frames (first + i, -(first + i)).
    std::uint32_t pcm(std::uint32_t frames, std::int16_t first = 1) {
        const std::vector<std::int16_t> samples = ramp(frames, first);
        // A stereo frame is two 16-bit samples, 4 bytes, so 1,024 frames take 4,096.
        const std::uint32_t address = guest_buffer(frames * 4);
        rt().memory.copy_in(address, samples.data(), samples.size() * 2);
        return address;
    }

    MixerSandbox mixer;
};

TEST_F(AudioCalls, ReserveAndRelease) {
    struct Case {
        const char* what;
        HleFunction call;
        std::vector<std::uint32_t> args;
        std::uint32_t result;
    };
    // The cases run in order against one table and depend on what earlier ones left. Channels 0, 1
    // and 5 get reserved, 1 is released, and the last case receives 1 again. Among the counts,
    // 65,472 is 1,023 * 64 and is accepted, while 65,536 and 100 are refused.
    const Case cases[] = {
        {"any on a fresh table", sceAudioChReserve, {any, 1024, 0}, 0},
        {"a taken channel", sceAudioChReserve, {0, 1024, 0}, 0x80260001},
        {"channel 8", sceAudioChReserve, {8, 1024, 0}, 0x80260001},
        {"the count is checked first", sceAudioChReserve, {8, 0, 0}, 0x80260006},
        {"count 0", sceAudioChReserve, {any, 0, 0}, 0x80260006},
        {"count 100", sceAudioChReserve, {any, 100, 0}, 0x80260006},
        {"count 65,536", sceAudioChReserve, {any, 65536, 0}, 0x80260006},
        {"count 64", sceAudioChReserve, {any, 64, 0}, 1},
        {"count 65,472", sceAudioChReserve, {5, 65472, 7}, 5},
        {"release 8", sceAudioChRelease, {8}, 0x80260003},
        {"release a free channel", sceAudioChRelease, {2}, 0x80260001},
        {"release", sceAudioChRelease, {1}, 0},
        {"the lowest free channel", sceAudioChReserve, {any, 128, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call_now(c.call, c.args), c.result);
    }
    EXPECT_EQ(audio_channels()[5].sample_count, 65472u);
    EXPECT_EQ(audio_channels()[5].format, 7u);
    // With 0, 1 and 5 taken, the remaining channels must be handed out in ascending order,
    // skipping 5.
    for (std::uint32_t ch : {2u, 3u, 4u, 6u, 7u}) {
        ASSERT_EQ(call_now(sceAudioChReserve, {any, 64, 0}), ch);
    }
    EXPECT_EQ(call_now(sceAudioChReserve, {any, 64, 0}), 0x80260001u); // all eight taken
}

TEST_F(AudioCalls, ChannelSettingsAndTheirErrors) {
    ASSERT_EQ(call_now(sceAudioChReserve, {3, 256, 0}), 3u);
    struct Case {
        const char* what;
        HleFunction call;
        std::vector<std::uint32_t> args;
        std::uint32_t result;
    };
    // Channel 3 is reserved, 2 is free and 8 does not exist, which separates the two channel
    // errors. Asking a free channel for its rest length is no error and gives 0.
    const Case cases[] = {
        {"data length", sceAudioSetChannelDataLen, {3, 512}, 0},
        {"bad data length", sceAudioSetChannelDataLen, {3, 513}, 0x80260006},
        {"data length of a free channel", sceAudioSetChannelDataLen, {2, 512}, 0x80260001},
        {"data length of channel 8", sceAudioSetChannelDataLen, {8, 512}, 0x80260003},
        {"config", sceAudioChangeChannelConfig, {3, 0x10}, 0},
        {"config of a free channel", sceAudioChangeChannelConfig, {2, 0x10}, 0x80260001},
        {"config of channel 8", sceAudioChangeChannelConfig, {8, 0x10}, 0x80260003},
        {"volume", sceAudioChangeChannelVolume, {3, 0x8000, 0x8000}, 0},
        {"volume of a free channel", sceAudioChangeChannelVolume, {2, 1, 1}, 0x80260001},
        {"volume of channel 8", sceAudioChangeChannelVolume, {8, 1, 1}, 0x80260003},
        {"rest of a free channel", sceAudioGetChannelRestLength, {2}, 0},
        {"rest of channel 8", sceAudioGetChannelRestLength, {8}, 0x80260003},
        {"output on a free channel", sceAudioOutput, {2, 0x8000, 0}, 0x80260001},
        {"output on channel 8", sceAudioOutputPanned, {8, 1, 1, 0}, 0x80260003},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(call_now(c.call, c.args), c.result);
    }
    // The accepted length of 512 must survive the refused 513 that followed it.
    EXPECT_EQ(audio_channels()[3].sample_count, 512u);
    EXPECT_EQ(audio_channels()[3].format, 0x10u);
}

TEST_F(AudioCalls, NonBlockingOutputWaitsForThePreviousBlockToEnd) {
    kernel.clock.time_us = 5000;
    ASSERT_EQ(call_now(sceAudioChReserve, {any, 1024, 0}), 0u);
    const std::uint32_t buffer = pcm(1024);
    EXPECT_EQ(call_now(sceAudioOutput, {0, 0x8000, buffer}), 1024u);
    // The clock has not moved, so the first block is still playing in full. The refusal must also
    // leave the rest length at 1,024 rather than queue a second block.
    EXPECT_EQ(call_now(sceAudioOutput, {0, 0x8000, buffer}), 0x80260002u);
    EXPECT_EQ(call_now(sceAudioGetChannelRestLength, {0}), 1024u);
    const AudioChannel& c = audio_channels()[0];
    // 1,024 frames at 44,100 Hz last 23,219.95 us, and the fraction is dropped.
    EXPECT_EQ(c.end_us, 5000u + 23219u); // 1,024 frames
    // One microsecond before the end, 23,218 us have passed, about 1,023.9 frames. One frame still
    // counts as left, so the channel is busy.
    kernel.clock.time_us = c.end_us - 1;
    EXPECT_EQ(call_now(sceAudioGetChannelRestLength, {0}), 1u);
    EXPECT_EQ(call_now(sceAudioOutput, {0, 0x8000, buffer}), 0x80260002u);
    // The end time itself already belongs to the next block: the rest is 0 and output is accepted.
    kernel.clock.time_us = c.end_us;
    EXPECT_EQ(call_now(sceAudioGetChannelRestLength, {0}), 0u);
    EXPECT_EQ(call_now(sceAudioOutputPanned, {0, 0x8000, 0x4000, buffer}), 1024u);
    EXPECT_EQ(c.start_us, 5000u); // the timeline goes on from its start
    // The end comes from the start and the 2,048 frames queued since then, 46,439.9 us. Adding two
    // truncated block lengths would give 46,438 and drift further with each block.
    EXPECT_EQ(c.end_us, 5000u + 46439u);
}

TEST_F(AudioCalls, BlockingOutputWaitsUntilItsBlockStarts) {
    const std::uint32_t buffer = pcm(512);
    // The script reads the clock after each output, so the trace shows how long the call held the
    // thread.
    script(boot, "boot",
           {{"reserve", sceAudioChReserve, {any, 512, 0}},
            {"t", system_time_low, {}},
            {"out", sceAudioOutputBlocking, {0, 0x8000, buffer}},
            {"t", system_time_low, {}},
            {"out", sceAudioOutputBlocking, {0, 0x8000, buffer}},
            {"t", system_time_low, {}},
            {"out", sceAudioOutputPannedBlocking, {0, 0x8000, 0x8000, buffer}},
            {"t", system_time_low, {}}});
    run_from(boot);
    // The first block starts at once. The second waits for the first to end, 512 frames or 11,609
    // us, and the third until 1,024 frames have played, 23,219 us. Each call returns when its own
    // block begins, not when it ends.
    EXPECT_EQ(trace, (Trace{"boot reserve=0", "boot t=0", "boot out=512", "boot t=0", "boot out=512", "boot t=11609",
                            "boot out=512", "boot t=23219"}));
}

TEST_F(AudioCalls, AnIdleChannelRestartsItsTimelineAtTheCurrentTime) {
    ASSERT_EQ(call_now(sceAudioChReserve, {any, 512, 0}), 0u);
    const std::uint32_t buffer = pcm(512);
    kernel.clock.time_us = 1000;
    ASSERT_EQ(call_now(sceAudioOutput, {0, 0x8000, buffer}), 512u);
    // The first block submitted sets the time that mixer frames are counted from.
    EXPECT_EQ(mixer.host().base_time_us, 1000u);
    // The first block ended at 1000 + 11,609 us, so the channel has run dry by now.
    kernel.clock.time_us = 1000 + 11610 + 5000; // idle for 5 ms
    ASSERT_EQ(call_now(sceAudioOutput, {0, 0x8000, buffer}), 512u);
    const AudioChannel& c = audio_channels()[0];
    EXPECT_EQ(c.start_us, kernel.clock.time_us);
    // The count restarts with the new block; keeping the old 512 would put the end time too late.
    EXPECT_EQ(c.queued_samples, 512u);
    // The mixer got the block at the current time: 16,610 us is frame 733.
    EXPECT_EQ(mixer.host().channels[0].write_frame, 733u + 512u);
    EXPECT_EQ(mixer.ring_frame(733), std::make_pair(1, -1));
}

TEST_F(AudioCalls, AMonoChannelReadsOneSamplePerFrame) {
    ASSERT_EQ(call_now(sceAudioChReserve, {any, 64, 0}), 0u);
    ASSERT_EQ(call_now(sceAudioChangeChannelConfig, {0, 0x10}), 0u);
    std::vector<std::int16_t> mono(64);
    for (int i = 0; i < 64; ++i) {
        mono[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(100 + i);
    }
    // 64 mono frames need 128 bytes. Reading them as stereo would take 256 and run past the end of
    // RAM.
    const std::uint32_t buffer = ram_end - 128; // only a mono block fits
    rt().memory.copy_in(buffer, mono.data(), 128);
    ASSERT_EQ(call_now(sceAudioOutput, {0, 0x8000, buffer}), 64u);
    // The single sample goes to both sides unchanged at volume 0x8000.
    EXPECT_EQ(mixer.ring_frame(0), std::make_pair(100, 100));
    EXPECT_EQ(mixer.ring_frame(63), std::make_pair(163, 163));
    EXPECT_FALSE(mixer.host().channels[0].stereo);
}

TEST_F(AudioCalls, ABufferOutsideGuestMemoryMixesNothingButAdvances) {
    ASSERT_EQ(call_now(sceAudioChReserve, {any, 64, 0}), 0u);
    for (const std::uint32_t buffer :
         {0u, ram_end - 128u, 0x00001000u}) { // null, a stereo block past the end, no memory
        SCOPED_TRACE(buffer);
        // A block of 64 frames lasts about 1,451 us, so 10,000 us leave the channel idle again and
        // each output must start at the current time.
        kernel.clock.time_us += 10000;
        EXPECT_EQ(call_now(sceAudioOutput, {0, 0x8000, buffer}), 64u);
        EXPECT_EQ(audio_channels()[0].start_us, kernel.clock.time_us);
    }
    // The guest sees normal results and timing, yet the host device must not be touched.
    EXPECT_TRUE(mixer.device().calls.empty());
}

TEST_F(AudioCalls, ReserveAndReleaseResetTheMixerSlot) {
    ASSERT_EQ(call_now(sceAudioChReserve, {any, 64, 0}), 0u);
    ASSERT_EQ(call_now(sceAudioOutput, {0, 0x8000, pcm(64)}), 64u);
    ASSERT_TRUE(mixer.host().channels[0].active);
    // The clock has not moved since the output, so the channel is released while its block is
    // still playing.
    ASSERT_EQ(call_now(sceAudioChRelease, {0}), 0u);
    EXPECT_FALSE(mixer.host().channels[0].active);
    EXPECT_FALSE(audio_channels()[0].reserved);
    // A leftover end time would make the channel look busy to its next owner.
    EXPECT_EQ(audio_channels()[0].end_us, 0u);
}

} // namespace
} // namespace mox::test
