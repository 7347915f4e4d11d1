#pragma once

// The sound of a PMF movie: the ATRAC3plus track is pulled out of the file's private-stream-1 packets, decoded whole
// with FFmpeg into signed 16-bit stereo PCM, and handed out in chunks. Nothing throws.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace mox {

struct PmfAudioDecoder {
    AVCodecContext* codec = nullptr; // present while open
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<std::uint8_t> elementary; // the ATRAC3plus elementary stream
    std::size_t next_frame = 0;           // offset in elementary of the next frame to decode
    std::size_t frame_size = 0;           // bytes per frame, its 8-byte header included
    std::vector<std::uint8_t> pcm;        // the whole track, s16le stereo, left first
    std::size_t pcm_position = 0;         // of pcm, already handed out
};

struct PmfAudioDecoderDeleter {
    void operator()(PmfAudioDecoder* decoder) const;
};

using PmfAudioDecoderOwner = std::unique_ptr<PmfAudioDecoder, PmfAudioDecoderDeleter>;

PmfAudioDecoderOwner make_pmf_audio_decoder();
void destroy_pmf_audio_decoder(PmfAudioDecoderOwner& owner);
void close_pmf_audio_decoder(PmfAudioDecoderOwner& owner);
bool pmf_audio_is_open(const PmfAudioDecoderOwner& owner);
// Decodes the whole ATRAC3plus track of the PMF file at path; true when some PCM came out.
bool decode_pmf_audio(PmfAudioDecoderOwner& owner, const std::filesystem::path& path);
// Copies the next PCM bytes into out; the count copied.
std::size_t read_pmf_audio(PmfAudioDecoderOwner& owner, std::span<std::uint8_t> out);

// The steps of decode_pmf_audio that read only bytes.

// Appends the payloads (less their first 4 bytes) of the private-stream-1 packets of an MPEG program stream.
void extract_pmf_elementary(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& elementary);
// Distance from the first ATRAC3plus frame sync (0x0F 0xD0) to the next one; 0 when there is no such pair.
std::size_t pmf_frame_size(std::span<const std::uint8_t> elementary);
// A decoded float sample as signed 16-bit: above 1.0 gives 32,767, otherwise clamped below at -1.0, scaled by 32,767
// and truncated toward zero.
std::int16_t pmf_sample_to_s16(float sample);
// Appends one decoded frame of planar floats as interleaved stereo; a mono frame serves both sides.
void append_pmf_frame(const float* left, const float* right, std::size_t samples, std::vector<std::uint8_t>& pcm);

} // namespace mox
