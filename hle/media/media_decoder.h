#pragma once

// The FFmpeg file decoders of music and movie pictures: one object type that opens a media file's best audio or
// video stream and hands out its converted frames as a byte stream (signed 16-bit interleaved PCM at a chosen rate
// and channel count, or RGBA pixels). Nothing throws; opens answer false and pulls answer fewer bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;
struct SwsContext;

namespace mox {

// The resampler of an audio decoder or the scaler of a video decoder; at most one of them is ever set.
struct MediaConverter {
    SwrContext* resampler = nullptr;
    SwsContext* scaler = nullptr;
};

struct MediaDecoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr; // present while open
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::int32_t stream_index = -1;
    bool at_end = false;              // the demuxer reported the end or an error: draining
    std::vector<std::uint8_t> output; // the converted bytes of the latest frame
    std::size_t output_position = 0;  // of output, already handed out
    MediaConverter converter;
    std::uint32_t rate_or_width = 0;      // audio: output rate; video: the scaler's width
    std::uint32_t channels_or_height = 0; // audio: output channels; video: the scaler's height
    // After a seek: output samples before discard_before (at the output rate) are dropped. discard_cursor is where
    // the next frame starts, -1 until the first frame after the seek has given it by its timestamp.
    std::uint64_t discard_before = 0;
    std::int64_t discard_cursor = 0;
    bool discarding = false;
};

struct MediaDecoderDeleter {
    void operator()(MediaDecoder* decoder) const;
};

// The single owner of a decoder: an ATRAC slot's or an MPEG handle's.
using MediaDecoderOwner = std::unique_ptr<MediaDecoder, MediaDecoderDeleter>;

// File audio decoder.
MediaDecoderOwner make_audio_decoder();
void destroy_audio_decoder(MediaDecoderOwner& owner);
void move_audio_decoder(MediaDecoderOwner& destination, MediaDecoderOwner& source);
void close_audio_decoder(MediaDecoderOwner& owner);
bool audio_decoder_is_open(const MediaDecoderOwner& owner);
// Opens the best audio stream of path, delivering rate Hz and channels channels from start_sample on.
bool open_audio_decoder(MediaDecoderOwner& owner, const std::filesystem::path& path, std::uint32_t rate,
                        std::uint32_t channels, std::uint64_t start_sample);
// Bytes of PCM written to out; fewer than its size only at the end of the stream or on a decoding error.
std::size_t decode_audio_frames(MediaDecoderOwner& owner, std::span<std::uint8_t> out);

// File video decoder (owners come from make_audio_decoder).
bool open_video_decoder(MediaDecoderOwner& owner, const std::filesystem::path& path);
void close_video_decoder(MediaDecoderOwner& owner);
void destroy_video_decoder(MediaDecoderOwner& owner);
// Bytes of RGBA pixels (red first, the stream's own frame size) written to out.
std::size_t decode_video_frame_rgba(MediaDecoderOwner& owner, std::span<std::uint8_t> out);

} // namespace mox
