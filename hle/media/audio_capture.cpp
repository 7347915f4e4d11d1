// The mixer's diagnostics: the WAV capture of the blocks handed to the sound device (ORVIX_AUDIO_WAV), the audio log
// "MoxAudio.log" and the periodic summary line (ORVIX_AUDIO_SUMMARY).
#include "base/env_switch.h"
#include "hle/media/audio_host_state.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <iostream>
#include <string>

namespace mox {

namespace {

static_assert(std::endian::native == std::endian::little, "the capture writes the host's samples as they are");

constexpr std::uint64_t summary_interval_us = 2000000;
// The header writes this plus 36 as the RIFF size. With the 8 bytes which that size leaves out,
// the file comes to exactly 0xFFFFFFFF bytes.
constexpr std::uint64_t max_data_bytes = 4294967251; // keeps the RIFF size within 32 bits

// Writes the low byte first, as RIFF requires.
void put16(std::ostream& out, std::uint16_t v) {
    const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(bytes, 2);
}

void put32(std::ostream& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out.write(bytes, 4);
}

} // namespace

// Writes the 44 header bytes at the stream's current position, so the caller must have placed it
// at the start of the file. A frame is 4 bytes, two 16-bit channels: 44,100 frames give 176,400
// data bytes and a RIFF size of 176,436. Longer captures have their stated size capped.
void write_wav_header(std::ostream& out, std::uint64_t frames) {
    const auto data_bytes = static_cast<std::uint32_t>(std::min(frames * 4, max_data_bytes));
    out.write("RIFF", 4);
    put32(out, data_bytes + 36);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1); // PCM
    put16(out, 2);
    put32(out, audio_rate);
    put32(out, audio_rate * 4);
    put16(out, 4);
    put16(out, 16);
    out.write("data", 4);
    put32(out, data_bytes);
}

// The log exists only while the summary is switched on. If it cannot be opened, the summary still
// goes to stderr.
void audio_host_open_log(AudioHost& host) {
    if (!audio_switches().summary) {
        return;
    }
    host.log_stream.open("MoxAudio.log", std::ios::out | std::ios::trunc);
    if (host.log_stream.is_open()) {
        host.log_stream << "[audio-log] block_frames=" << block_frames << " startup_blocks=" << host.prebuffer_blocks
                        << " recovery_blocks=" << host.recovery_blocks << "\n";
    }
}

void audio_host_open_wav_capture(AudioHost& host) {
    const auto path = orvix::env_value("ORVIX_AUDIO_WAV");
    if (!path || path->empty()) {
        return;
    }
    host.wav_stream.open(std::filesystem::path(*path), std::ios::out | std::ios::binary | std::ios::trunc);
    if (!host.wav_stream.is_open()) {
        audio_diag_line("unable to create WAV capture: " + *path);
        return;
    }
    // Reserves the header's place with a length of 0, which finish_wav_capture overwrites once the
    // count is known. The samples follow directly after it.
    write_wav_header(host.wav_stream, 0);
    host.wav_stream.flush();
    host.wav_frames = 0;
    audio_diag_line("WAV capture: " + *path);
}

// samples must hold at least block_frames stereo frames, because the length written comes from
// block_frames and not from the vector.
void record_capture_block(AudioHost& host, const std::vector<std::int16_t>& samples) {
    if (!host.wav_stream.is_open()) {
        return;
    }
    host.wav_stream.write(reinterpret_cast<const char*>(samples.data()),
                          static_cast<std::streamsize>(block_frames * 4));
    // Only blocks written without error are counted, so the final header does not claim a failed
    // one.
    if (host.wav_stream.good()) {
        host.wav_frames += block_frames;
    }
}

void finish_wav_capture(AudioHost& host) {
    if (!host.wav_stream.is_open()) {
        return;
    }
    host.wav_stream.flush();
    host.wav_stream.clear(); // the header states the frames written before any error
    // Seeking fails on a stream in an error state, so the state has to be cleared before this.
    host.wav_stream.seekp(0);
    write_wav_header(host.wav_stream, host.wav_frames);
    host.wav_stream.close();
}

void audio_host_finish_capture(AudioHost& host) {
    // Both streams are tested for being open, so calling this again does nothing.
    finish_wav_capture(host);
    if (host.log_stream.is_open()) {
        host.log_stream.close();
    }
}

void emit_audio_summary(AudioHostState& s, std::uint64_t guest_us) {
    AudioHost& host = s.host;
    if (!audio_switches().summary || !host.ready) {
        return;
    }
    // A last time of 0 means that no summary was written yet, so the first one is not held back.
    // After one at 5,000,000 us the next is due from 7,000,000 us. If guest time went backwards,
    // the unsigned difference would wrap to a large value and a line would be written at once.
    if (host.last_summary_us != 0 && guest_us - host.last_summary_us < summary_interval_us) {
        return;
    }
    // The times are summed in nanoseconds and shown in whole microseconds: 3 calls taking 90,000
    // ns average 30 us. The test for 0 calls avoids a division by zero.
    const std::uint64_t average_us = host.submit_calls == 0 ? 0 : host.submit_ns_total / host.submit_calls / 1000;
    const std::string line =
        "[audio-summary] guest_us=" + std::to_string(guest_us) +
        " guest_frame=" + std::to_string(guest_frame(host, guest_us)) +
        " output_frame=" + std::to_string(host.output_frame) +
        " outstanding_blocks=" + std::to_string(outstanding_blocks(s.out)) +
        " playback=" + std::to_string(host.playback ? 1 : 0) +
        " recovering=" + std::to_string(host.recovering ? 1 : 0) +
        " underrun_rebuffers=" + std::to_string(host.underrun_rebuffers) + " resyncs=" + std::to_string(host.resyncs) +
        " late_frames=" + std::to_string(host.late_frames) + " overrun_frames=" + std::to_string(host.overrun_frames) +
        " submit_calls=" + std::to_string(host.submit_calls) + " submit_avg_us=" + std::to_string(average_us) +
        " submit_max_us=" + std::to_string(host.submit_ns_max / 1000) + "\n";
    std::cerr << line;
    if (host.log_stream.good()) {
        host.log_stream << line;
        // Flushed for each line, so the log can be followed while the program runs.
        host.log_stream.flush();
    }
    host.last_summary_us = guest_us;
}

} // namespace mox
