// The mixer's WAV capture, the audio log and the summary line, and the capture finished after a failed run.
#include "tests/hle/audio/mixer_fixture.h"
#include "tests/support/process.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace mox::test {
namespace {

namespace fs = std::filesystem;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

constexpr std::uint64_t B = MixerFixture::base_us_default;

// Binary mode keeps Windows from translating line ends, which would alter sample bytes and sizes.
// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a little-endian word; bytes 24 50 00 00 in hexadecimal give 20516. The casts to uint8_t
// stop a negative char from spreading its sign bits, and the top byte is widened to unsigned
// before its shift so that it does not shift into the sign of an int. Four bytes must exist from
// at onwards.
std::uint32_t u32_at(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}

// The writer takes frames, not bytes: 20480 bytes of 16-bit stereo are 5120 frames.
std::string header_for(std::uint32_t data_bytes) {
    std::ostringstream out;
    write_wav_header(out, data_bytes / 4);
    return out.str();
}

// A folder of the test's own, which is also the working directory while the test runs.
class Capture : public MixerFixture {
protected:
    // The folder name joins the test name with a clock reading, so repeated or parallel runs do
    // not meet in one folder. The old working directory must be remembered before the switch.
    Capture() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ =
            fs::temp_directory_path() / ("mox_audio_" + std::string(info->name()) + "_" +
                                         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir_);
        old_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    ~Capture() override {
        // The order matters: shutdown closes the capture and the log, then the process leaves the
        // folder, and then it is deleted. Windows refuses to delete open files or a current
        // directory. The error_code overload keeps a failed removal from throwing out of the
        // destructor.
        audio_host_shutdown();
        fs::current_path(old_cwd_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    fs::path dir_;
    fs::path old_cwd_;
};

TEST(WavHeader, FieldsAndTheLargestSize) {
    const std::string h = header_for(20480);
    ASSERT_EQ(h.size(), 44u);
    EXPECT_EQ(h.substr(0, 4), "RIFF");
    // The RIFF size counts everything after its first 8 bytes, so it is the data plus 36.
    EXPECT_EQ(u32_at(h, 4), 20516u);
    EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32_at(h, 16), 16u);
    // Two neighbouring 16-bit fields are checked as one word, the first in the low half.
    EXPECT_EQ(u32_at(h, 20), 1u | 2u << 16); // PCM, two channels
    EXPECT_EQ(u32_at(h, 24), 44100u);
    EXPECT_EQ(u32_at(h, 28), 176400u);
    EXPECT_EQ(u32_at(h, 32), 4u | 16u << 16); // block align, bits
    EXPECT_EQ(h.substr(36, 4), "data");
    EXPECT_EQ(u32_at(h, 40), 20480u);

    std::ostringstream huge;
    // 2^40 frames are 2^42 bytes, more than the 32-bit fields hold. The data size is capped at
    // 2^32 - 1 - 44, so the RIFF size, 36 higher, still fits.
    write_wav_header(huge, std::uint64_t{1} << 40);
    EXPECT_EQ(u32_at(huge.str(), 4), 4294967287u);
    EXPECT_EQ(u32_at(huge.str(), 40), 4294967251u);
}

TEST_F(Capture, TenQueuedBlocksMakeAValidFile) {
    set_switch("ORVIX_AUDIO_DIAG", std::string("1"));
    const fs::path wav = dir_ / "capture.wav";
    // The variable and the switch must be in place before the first submit, which opens the
    // capture.
    ScopedEnv env("ORVIX_AUDIO_WAV", orvix::test::native_path(wav));
    CaptureStderr();
    submit(ramp(8192), B, B);
    const std::string err = GetCapturedStderr();
    // Compares the first line alone, as the diagnostics may print more after it.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "[audio-host] WAV capture: " + orvix::test::native_path(wav) + "\n");
    EXPECT_EQ(read_file(wav), header_for(0)); // until the end of the run the header claims nothing
    audio_host_tick(time_of_frame(4096));     // six blocks
    device().complete_all();
    // Output trails the guest clock by 1024 frames: frame 4096 makes 3072 due, six blocks of 512,
    // and frame 6144 makes 5120 due, ten blocks. Completing the first six beforehand leaves room
    // in the queue.
    audio_host_tick(time_of_frame(1024 + 10 * 512)); // four more
    audio_host_shutdown();

    const std::string bytes = read_file(wav);
    ASSERT_EQ(bytes.size(), 44u + 20480u);
    EXPECT_EQ(bytes.substr(0, 44), header_for(20480));
    // The device stores single samples, 1024 per stereo block of 512 frames.
    ASSERT_EQ(device().played.size(), 10u * 1024u);
    EXPECT_EQ(bytes.substr(44), std::string(reinterpret_cast<const char*>(device().played.data()), 20480));
}

TEST_F(Capture, OnlyBlocksTheDeviceTookAreRecorded) {
    const fs::path wav = dir_ / "capture.wav";
    ScopedEnv env("ORVIX_AUDIO_WAV", orvix::test::native_path(wav));
    submit(ramp(8192), B, B);
    device().prepare_result = 1;
    audio_host_tick(time_of_frame(1536));
    device().prepare_result = 0;
    audio_host_tick(time_of_frame(4096));
    audio_host_tick(time_of_frame(5120));
    audio_host_tick(time_of_frame(6144)); // two blocks discarded by the full queue
    // Ten blocks are due by frame 6144. Eight fill the queue and two are dropped, 1024 frames, so
    // the file must hold eight blocks of 2048 bytes and match what the device played.
    EXPECT_EQ(host().late_frames, 1024u);
    audio_host_shutdown();
    const std::string bytes = read_file(wav);
    ASSERT_EQ(bytes.size(), 44u + 8u * 2048u);
    EXPECT_EQ(bytes.substr(44), std::string(reinterpret_cast<const char*>(device().played.data()), 8 * 2048));
}

TEST_F(Capture, APathThatCannotBeCreatedLeavesTheSoundAlone) {
    set_switch("ORVIX_AUDIO_DIAG", std::string("1"));
    // The parent folder does not exist, so creating the file must fail.
    const std::string path = orvix::test::native_path(dir_ / "no-such-folder" / "capture.wav");
    ScopedEnv env("ORVIX_AUDIO_WAV", path);
    CaptureStderr();
    submit(ramp(4096), B, B);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(err.substr(0, err.find('\n') + 1), "[audio-host] unable to create WAV capture: " + path + "\n");
    audio_host_tick(time_of_frame(4096));
    // Playback goes on as if no capture had been asked for: six blocks are due at frame 4096.
    EXPECT_EQ(device().count("write"), 6u);
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Capture, AFailedRunStillGetsItsHeader) {
    const fs::path wav = dir_ / "capture.wav";
    ScopedEnv env("ORVIX_AUDIO_WAV", orvix::test::native_path(wav));
    submit(ramp(4096), B, B);
    audio_host_tick(time_of_frame(3072)); // four blocks
    // Cleared so that the check below sees just the calls made while finishing the capture.
    device().calls.clear();
    audio_host_finish_capture_after_error();
    EXPECT_TRUE(device().calls.empty()); // only the capture is touched
    EXPECT_TRUE(host().ready);
    const std::string bytes = read_file(wav);
    ASSERT_EQ(bytes.size(), 44u + 4u * 2048u);
    EXPECT_EQ(bytes.substr(0, 44), header_for(4 * 2048));
    audio_host_shutdown(); // finds the capture closed
    // The later shutdown must not write the header or more data a second time.
    EXPECT_EQ(read_file(wav), bytes);
}

TEST_F(Capture, SummaryLinesAndTheAudioLog) {
    // "00" still switches the summary on; a plain "0" switches it off, as the last test shows.
    set_switch("ORVIX_AUDIO_SUMMARY", std::string("00"));
    submit(ramp(8192), B, B);
    // Submits are counted while the summary is on; with it off the count stays 0.
    EXPECT_EQ(host().submit_calls, 1u);
    ASSERT_TRUE(fs::exists(dir_ / "MoxAudio.log"));

    CaptureStderr();
    audio_host_tick(time_of_frame(4096));
    const std::string first = GetCapturedStderr();
    EXPECT_EQ(first, "[audio-summary] guest_us=" + std::to_string(time_of_frame(4096)) +
                         " guest_frame=4096 output_frame=3072 outstanding_blocks=6 playback=1 recovering=0"
                         " underrun_rebuffers=0 resyncs=0 late_frames=0 overrun_frames=0 submit_calls=1"
                         " submit_avg_us=0 submit_max_us=0\n");
    const std::uint64_t last = time_of_frame(4096);
    CaptureStderr();
    // The first tick prints at once, and the next line is due 2,000,000 us after it. One
    // microsecond earlier must stay silent.
    audio_host_tick(last + 1999999);
    EXPECT_EQ(GetCapturedStderr(), "");
    CaptureStderr();
    audio_host_tick(last + 2000000);
    const std::string second = GetCapturedStderr();
    EXPECT_EQ(second.rfind("[audio-summary] guest_us=" + std::to_string(last + 2000000) + " ", 0), 0u) << second;
    audio_host_shutdown();
    // The log must hold its opening line and then the very lines that went to stderr, in order. It
    // is read after shutdown, when it has been closed.
    EXPECT_EQ(orvix::test::read_text(dir_ / "MoxAudio.log"), // a text file: CRLF on Windows
              "[audio-log] block_frames=512 startup_blocks=6 recovery_blocks=8\n" + first + second);
}

TEST_F(Capture, SummaryAveragesOfTimedSubmits) {
    set_switch("ORVIX_AUDIO_SUMMARY", std::string("1"));
    AudioHostState& s = audio_host_state();
    // Marks the mixer ready without opening it, so the counters can be set by hand. With no
    // submits the average must come out as 0 instead of dividing by zero.
    s.host.ready = true; // a mixer with no submit yet
    CaptureStderr();
    emit_audio_summary(s, 5);
    EXPECT_NE(GetCapturedStderr().find(" submit_calls=0 submit_avg_us=0 submit_max_us=0\n"), std::string::npos);
    s.host.submit_calls = 3;
    // 7,500,000 ns over 3 submits average 2500 us. The maximum of 4,000,999 ns is cut to 4000 us,
    // not rounded up.
    s.host.submit_ns_total = 7500000;
    s.host.submit_ns_max = 4000999;
    CaptureStderr();
    // Exactly 2,000,000 us after the first line, so the next one is due.
    emit_audio_summary(s, 2000005);
    EXPECT_NE(GetCapturedStderr().find(" submit_calls=3 submit_avg_us=2500 submit_max_us=4000\n"), std::string::npos);
    // Put back so that the shutdown in the destructor does not find a mixer marked ready that was
    // not opened.
    s.host.ready = false;
}

TEST_F(Capture, SummaryOffMeansNoLogNoLineAndNoTiming) {
    set_switch("ORVIX_AUDIO_SUMMARY", std::string("0"));
    submit(ramp(8192), B, B);
    CaptureStderr();
    // With the summary on, this same tick prints a line, so the silence comes from the switch.
    audio_host_tick(time_of_frame(4096));
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(host().submit_calls, 0u);
    EXPECT_FALSE(fs::exists(dir_ / "MoxAudio.log"));
}

} // namespace
} // namespace mox::test
