/*
 * Checks the audio, video and PMF sound decoders byte for byte against output that FFmpeg gives
 * for the same fixture files. Each test makes an owner handle, opens a file on it, pulls output
 * until the decoder runs short, and closes or destroys the handle. The expected bytes come from
 * the reference helpers, or from a separate ATRAC3plus decode further down. Small hand-built byte
 * arrays cover the packet and frame-size parsing. PCM is interleaved 16-bit stereo throughout, so
 * one sample takes 4 bytes and a 2,048-sample frame takes 8,192.
 */
#include "hle/media/media_decoder.h"
#include "hle/media/pmf_audio_decoder.h"
#include "tests/hle/media/media_reference.h"
#include "tests/support/scoped_env.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace mox::test {
namespace {

namespace fs = std::filesystem;

const fs::path loop_at3 = media_fixture_dir() / "MUSIC" / "LOOP.AT3";   // ATRAC3plus, 24 frames, smpl from 4,096
const fs::path plain_at3 = media_fixture_dir() / "MUSIC" / "PLAIN.AT3"; // ATRAC3, 12 frames
const fs::path clip_pmf = media_fixture_dir() / "MOVIES" / "CLIP.PMF";  // 60 pictures of 64 x 48, 20 sound frames

// Takes a count below the request as the end of the stream, so the decoder must fill each request
// completely until it is drained. When the total is a multiple of step, the last call returns 0
// and ends the loop. step must not be 0, as 0 is never less than 0 and the loop would not end.
Bytes pull_all(MediaDecoderOwner& d, std::size_t step) {
    Bytes all;
    Bytes chunk(step);
    while (true) {
        const std::size_t n = decode_audio_frames(d, chunk);
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
        if (n < step) {
            return all;
        }
    }
}

// Does no bounds check: from + n must not exceed b.size().
Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

TEST(MediaDecoder, MusicFilesDecodeAsFfmpegDecodesThemAndEndAfterTheDrain) {
    const struct {
        fs::path file;
        // Samples per channel, frames times samples per frame: 24 * 2048 = 49,152, which is
        // 196,608 bytes of stereo PCM.
        std::size_t samples;
    } cases[] = {{loop_at3, 24 * 2048}, {plain_at3, 12 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.string());
        const Bytes reference = reference_pcm(c.file);
        // Pins the reference to a known length first, so that two empty results cannot pass as
        // equal.
        ASSERT_EQ(reference.size(), c.samples * 4);
        MediaDecoderOwner d = make_audio_decoder();
        ASSERT_TRUE(open_audio_decoder(d, c.file, 44100, 2, 0));
        EXPECT_TRUE(audio_decoder_is_open(d));
        // 4,092 bytes per request: requests begin and end inside frames.
        const Bytes pcm = pull_all(d, 4092);
        EXPECT_EQ(pcm, reference);
        Bytes more(16);
        EXPECT_EQ(decode_audio_frames(d, more), 0u); // drained
        destroy_audio_decoder(d);
        EXPECT_EQ(d, nullptr);
    }
}

TEST(MediaDecoder, ARequestSpanningTwoFramesTakesTheRestOfOneAndGoesOnInTheNext) {
    const Bytes reference = reference_pcm(loop_at3);
    MediaDecoderOwner d = make_audio_decoder();
    ASSERT_TRUE(open_audio_decoder(d, loop_at3, 44100, 2, 0));
    Bytes first(8192 - 1000); // leaves 1,000 bytes of the first frame
    ASSERT_EQ(decode_audio_frames(d, first), first.size());
    Bytes second(4096);
    // Crosses the frame boundary: 1,000 bytes finish the first frame and the other 3,096 come from
    // the start of the second.
    ASSERT_EQ(decode_audio_frames(d, second), 4096u);
    EXPECT_EQ(second, slice(reference, 8192 - 1000, 4096));
    EXPECT_EQ(d->output_position, 4096u - 1000u); // inside the second frame
}

TEST(MediaDecoder, AStartSampleDropsWhatTheSeekLandedBefore) {
    const Bytes reference = reference_pcm(loop_at3);
    MediaDecoderOwner d = make_audio_decoder();
    // Sample 4,096 is the start of the third frame, so 16,384 of the 196,608 bytes are left out
    // and 180,224 remain.
    ASSERT_TRUE(open_audio_decoder(d, loop_at3, 44100, 2, 4096));
    const Bytes pcm = pull_all(d, 8192);
    // Everything from sample 4,096 to the end, no more and no less; after one frame of overlap the decoder has
    // caught up with the decode from the start.
    ASSERT_EQ(pcm.size(), reference.size() - 4096 * 4);
    // Skips the first 8,192 bytes handed out, one frame, because a decoder started mid-stream
    // lacks the overlap from the frame before. The comparison then runs from reference byte 24,576
    // to its end.
    EXPECT_EQ(slice(pcm, 8192, pcm.size() - 8192), slice(reference, (4096 + 2048) * 4, pcm.size() - 8192));
}

TEST(MediaDecoder, AStartBeyondTheEndStillOpens) {
    MediaDecoderOwner d = make_audio_decoder();
    EXPECT_TRUE(open_audio_decoder(d, loop_at3, 44100, 2, 10'000'000));
    Bytes out(8192);
    // Only the upper bound is held here; how much sound such a start yields is left open.
    EXPECT_LE(decode_audio_frames(d, out), out.size());
}

TEST(MediaDecoder, ANeverOpenedDecoderGivesNothingAndClosesHarmlessly) {
    MediaDecoderOwner d = make_audio_decoder();
    EXPECT_FALSE(audio_decoder_is_open(d));
    Bytes out(4096);
    EXPECT_EQ(decode_audio_frames(d, out), 0u);
    EXPECT_EQ(decode_video_frame_rgba(d, out), 0u);
    close_audio_decoder(d);
    // Closing twice, and closing the video side of a handle that never had one, must leave the
    // handle usable and the stream index at -1.
    close_audio_decoder(d);
    close_video_decoder(d);
    EXPECT_EQ(d->stream_index, -1);
}

TEST(MediaDecoder, RateOrChannelsZeroAndFilesThatAreNoMusicLeaveItClosed) {
    const fs::path dir = fs::temp_directory_path() /
                         ("mox-media-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loop opens it.
    std::ofstream(dir / "junk.at3", std::ios::binary) << std::string(3000, 'x');
    const struct {
        const char* what;
        fs::path file;
        std::uint32_t rate, channels;
    } cases[] = {
        {"rate 0", loop_at3, 0, 2},
        {"channels 0", loop_at3, 44100, 0},
        {"missing file", dir / "missing.at3", 44100, 2},
        {"not a media file", dir / "junk.at3", 44100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MediaDecoderOwner d = make_audio_decoder();
        open_audio_decoder(d, c.file, c.rate, c.channels, 0);
        // The two rows with a zero argument must leave the decoder closed; the file rows are held
        // only to giving no bytes.
        if (c.rate == 0 || c.channels == 0) {
            EXPECT_FALSE(audio_decoder_is_open(d));
        }
        Bytes out(4096);
        EXPECT_EQ(decode_audio_frames(d, out), 0u);
    }
    fs::remove_all(dir);
}

TEST(MediaDecoder, MoveDestroysWhatTheDestinationHeld) {
    MediaDecoderOwner a = make_audio_decoder();
    MediaDecoderOwner b = make_audio_decoder();
    ASSERT_TRUE(open_audio_decoder(a, loop_at3, 44100, 2, 0));
    // Keeps the raw pointer, since b is null after the move and could no longer tell which object
    // a should hold.
    MediaDecoder* moved = b.get();
    move_audio_decoder(a, b);
    EXPECT_EQ(a.get(), moved);
    EXPECT_EQ(b, nullptr);
    // a was open before the move and now holds the never-opened decoder from b, so a closed state
    // shows that the old one was replaced.
    EXPECT_FALSE(audio_decoder_is_open(a));
}

TEST(MediaDecoder, TheMoviesPicturesAreFfmpegsBilinearRgbaConversion) {
    const std::vector<Bytes> reference = reference_pictures(clip_pmf);
    ASSERT_EQ(reference.size(), 60u);
    MediaDecoderOwner d = make_audio_decoder();
    ASSERT_TRUE(open_video_decoder(d, clip_pmf));
    for (std::size_t i = 0; i < reference.size(); ++i) {
        Bytes picture(64 * 48 * 4);
        // Each call hands out one whole picture of 64 * 48 * 4 = 12,288 bytes, in the order the
        // reference decoder gives them.
        ASSERT_EQ(decode_video_frame_rgba(d, picture), picture.size()) << i;
        ASSERT_EQ(picture, reference[i]) << i;
    }
    Bytes after(64 * 48 * 4);
    EXPECT_EQ(decode_video_frame_rgba(d, after), 0u);
    close_video_decoder(d);
    // Closing releases the scaler but keeps the object, so its fields can still be read until the
    // destroy call.
    EXPECT_EQ(d->converter.scaler, nullptr);
    destroy_video_decoder(d);
}

// Values are clamped to -1..1, scaled by 32,767 and cut toward zero: 0.5 gives 16,383.5 and so
// 16,383. Because the low clamp comes before the scaling, -32,768 never appears, and -2.0 ends at
// -32,767.
TEST(PmfAudio, FloatSamplesBecomeSixteenBitsByTheLibrarysRule) {
    const struct {
        float in;
        std::int16_t out;
    } cases[] = {{1.5f, 32767}, {1.0f, 32767},   {-1.0f, -32767}, {-2.0f, -32767},
                 {0.5f, 16383}, {-0.5f, -16383}, {0.0f, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(pmf_sample_to_s16(c.in), c.out) << c.in;
    }
}

TEST(PmfAudio, AMonoFrameGivesEqualSides) {
    const float left[3] = {0.25f, -0.75f, 1.25f};
    Bytes pcm;
    // The same pointer serves as both channels. Three samples make 12 bytes, with the left value
    // in bytes 0 and 1 of each group of four and the right value in bytes 2 and 3.
    append_pmf_frame(left, left, 3, pcm);
    ASSERT_EQ(pcm.size(), 12u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pcm[i * 4], pcm[i * 4 + 2]);
        EXPECT_EQ(pcm[i * 4 + 1], pcm[i * 4 + 3]);
    }
}

// The movie's ATRAC3plus frames decoded one per packet as the library's decoder is set up, converted by the rule.
Bytes reference_movie_pcm(const Bytes& elementary, std::size_t frame_size) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ATRAC3P);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->sample_rate = 44100;
    // The first 8 bytes of each frame are a header that the decoder must not see, so a 288-byte
    // frame gives packets of 280 bytes.
    c->block_align = static_cast<int>(frame_size - 8);
    av_channel_layout_default(&c->ch_layout, 2);
    EXPECT_EQ(avcodec_open2(c, codec, nullptr), 0);
    AVPacket* p = av_packet_alloc();
    AVFrame* f = av_frame_alloc();
    Bytes pcm;
    // A partial frame at the end is left out. frame_size must be greater than 8, or the packet
    // size would not be positive.
    for (std::size_t at = 0; at + frame_size <= elementary.size(); at += frame_size) {
        av_new_packet(p, static_cast<int>(frame_size - 8));
        std::memcpy(p->data, elementary.data() + at + 8, frame_size - 8);
        avcodec_send_packet(c, p);
        av_packet_unref(p);
        if (avcodec_receive_frame(c, f) == 0) {
            const auto* l = reinterpret_cast<const float*>(f->extended_data[0]);
            const auto* r = reinterpret_cast<const float*>(f->extended_data[1]);
            for (int i = 0; i < f->nb_samples; ++i) {
                for (const float v : {l[i], r[i]}) {
                    // Mirrors the rule tested above, so this reference does not depend on
                    // pmf_sample_to_s16.
                    const std::int16_t s = v > 1.0f ? 32767 : static_cast<std::int16_t>(std::max(v, -1.0f) * 32767.0f);
                    pcm.push_back(static_cast<std::uint8_t>(s));
                    // Low byte first. The unsigned cast makes the shift work on the bit pattern:
                    // -16,383 is 0xC001 and is stored as 01 C0.
                    pcm.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
                }
            }
            av_frame_unref(f);
        }
    }
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&c);
    return pcm;
}

TEST(PmfAudio, TheMoviesSoundTrackIsExtractedDecodedAndHandedOut) {
    // The diagnostic lines compared below are asked for through this variable, so it is set before
    // the decode.
    orvix::test::ScopedEnv diag("ORVIX_MPEG_DIAG", "1");
    PmfAudioDecoderOwner d = make_pmf_audio_decoder();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(decode_pmf_audio(d, clip_pmf));
    const std::string lines = testing::internal::GetCapturedStderr();
    // The sizes agree with each other: 5,760 is 20 frames of 288 bytes, and 163,840 is 20 decoded
    // frames of 8,192 bytes.
    EXPECT_EQ(lines, "[pmf-audio] elementary=5760 bytes\n[pmf-audio] frame_size=288\n[pmf-audio] pcm=163840 bytes\n");
    EXPECT_TRUE(pmf_audio_is_open(d));
    EXPECT_EQ(d->elementary.size(), 20u * 288u);
    EXPECT_EQ(d->frame_size, 288u);
    const Bytes reference = reference_movie_pcm(d->elementary, 288);
    ASSERT_EQ(reference.size(), 20u * 8192u);
    EXPECT_EQ(d->pcm, reference);

    Bytes handed;
    Bytes chunk(5000);
    // Unlike pull_all, this loop stops only at 0, so a short piece in between would still be
    // collected.
    while (const std::size_t n = read_pmf_audio(d, chunk)) {
        handed.insert(handed.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    EXPECT_EQ(handed, reference);
    close_pmf_audio_decoder(d);
    EXPECT_FALSE(pmf_audio_is_open(d));
    EXPECT_EQ(read_pmf_audio(d, chunk), 0u);
}

TEST(PmfAudio, StreamsWithoutPrivatePacketsOrTwoSyncsGiveNoSound) {
    // The length 0x10 covers 3 header bytes, 4 skipped bytes and 9 of sound data, 0F D0 and 1 to
    // 7. That holds one sync, and a frame size needs the distance between two.
    const Bytes audio_packet = {0x00, 0x00, 0x01, 0xBD, 0x00, 0x10, 0x81, 0x00, 0x00, 0, 0, 0, 0,
                                0x0F, 0xD0, 1,    2,    3,    4,    5,    6,    7,    8, 9, 10};
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"empty", {}},
        {"shorter than ten bytes", {0x00, 0x00, 0x01, 0xBD, 0x00, 0x01, 0x81, 0x00, 0x00}},
        {"no private stream", Bytes(4096, 0x00)},
        {"one sync only", audio_packet},
    };
    const fs::path dir = fs::temp_directory_path() /
                         ("mox-pmf-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row overwrites the same file, and the temporary stream closes it before the decoder
        // reads it.
        std::ofstream(dir / "m.pmf", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        PmfAudioDecoderOwner d = make_pmf_audio_decoder();
        EXPECT_FALSE(decode_pmf_audio(d, dir / "m.pmf"));
        EXPECT_FALSE(pmf_audio_is_open(d));
        Bytes out(64);
        EXPECT_EQ(read_pmf_audio(d, out), 0u);
    }
    PmfAudioDecoderOwner d = make_pmf_audio_decoder();
    EXPECT_FALSE(decode_pmf_audio(d, dir / "missing.pmf"));
    fs::remove_all(dir);
}

TEST(PmfAudio, PacketsAreTakenWholeAndOnlyWhenTheirLengthsHold) {
    // A taken packet: L = 0x0C, H = 0; its payload less 4 bytes is 5 bytes. Then one whose end lies past the file.
    const Bytes file = {0xAA, 0x00, 0x00, 0x01, 0xBD, 0x00, 0x0C, 0x81, 0x00, 0x00, 9,    9, 9, 9, 1, 2, 3,
                        4,    5,    0x00, 0x00, 0x01, 0xBD, 0x00, 0x40, 0x81, 0x00, 0x00, 9, 9, 9, 9, 7, 7};
    Bytes elementary;
    extract_pmf_elementary(file, elementary);
    // The second packet claims 0x40 = 64 bytes where only 9 remain, so it is dropped whole and its
    // 7, 7 must not appear. The leading 0xAA shows that a packet may start at an odd offset.
    EXPECT_EQ(elementary, (Bytes{1, 2, 3, 4, 5}));
    // The frame size is the distance from the first sync to the next: 4 here, and 2 when the syncs
    // touch.
    EXPECT_EQ(pmf_frame_size(Bytes{0x0F, 0xD0, 0, 0, 0x0F, 0xD0}), 4u);
    EXPECT_EQ(pmf_frame_size(Bytes{0x0F, 0xD0, 0x0F}), 0u); // too short for a second sync
    EXPECT_EQ(pmf_frame_size(Bytes{0x0F, 0xD0, 0x0F, 0xD0}), 2u);
}

} // namespace
} // namespace mox::test
