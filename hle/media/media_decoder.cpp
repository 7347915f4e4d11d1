/*
 * Decodes audio and video through FFmpeg into one byte buffer per decoder and hands it out in
 * pieces of the caller's size. Opening picks a stream of the wanted type and sets up its codec;
 * pull then alternates between copying what output still holds, decoding the next frame and
 * converting it to 16-bit PCM or RGBA. Both kinds share one struct, with rate_or_width and
 * channels_or_height holding the sound format or the picture size. An owner must hold a decoder
 * before it can be opened, and opening closes the previous stream first.
 */
#include "hle/media/media_decoder.h"

#include "base/narrow_path.h"
#include "hle/media/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>

namespace mox {

namespace {

// The demuxer, codec, packet and frame; the converter and the output's storage stay.
void free_stream(MediaDecoder& d) {
    if (d.frame != nullptr) {
        av_frame_free(&d.frame);
    }
    if (d.packet != nullptr) {
        av_packet_free(&d.packet);
    }
    if (d.codec != nullptr) {
        avcodec_free_context(&d.codec);
    }
    if (d.format != nullptr) {
        avformat_close_input(&d.format);
    }
    d.stream_index = -1;
    d.at_end = false;
    d.output.clear();
    d.output_position = 0;
    d.discard_before = 0;
    d.discarding = false;
}

void free_resampler(MediaDecoder& d) {
    if (d.converter.resampler != nullptr) {
        swr_free(&d.converter.resampler);
    }
}

void free_scaler(MediaDecoder& d) {
    if (d.converter.scaler != nullptr) {
        sws_freeContext(d.converter.scaler);
        d.converter.scaler = nullptr;
    }
}

// A failure at any step leaves what was already allocated in d, where the next open, a close or
// the deleter frees it.
bool open_stream(MediaDecoder& d, const std::filesystem::path& path, AVMediaType type) {
    free_stream(d);
    silence_ffmpeg_log();
    const std::string narrow = orvix::narrow_path(path);
    if (avformat_open_input(&d.format, narrow.c_str(), nullptr, nullptr) < 0) {
        return false;
    }
    if (avformat_find_stream_info(d.format, nullptr) < 0) {
        return false;
    }
    const AVCodec* found = nullptr;
    d.stream_index = av_find_best_stream(d.format, type, -1, -1, &found, 0);
    if (d.stream_index < 0 || found == nullptr) {
        return false;
    }
    d.codec = avcodec_alloc_context3(found);
    if (d.codec == nullptr || avcodec_parameters_to_context(d.codec, d.format->streams[d.stream_index]->codecpar) < 0 ||
        avcodec_open2(d.codec, found, nullptr) < 0) {
        return false;
    }
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    return d.packet != nullptr && d.frame != nullptr;
}

// One decoded audio frame as interleaved signed 16-bit PCM in output. Samples before discard_before (counted at the
// output rate from the stream's start) are marked as handed out.
void convert_audio(MediaDecoder& d) {
    const AVFrame& f = *d.frame;
    // Room for the samples still held by the resampler plus the new ones, at the output rate and
    // rounded up. 1,024 samples from 48,000 to 44,100 Hz with nothing held need 941.
    const std::int64_t room = av_rescale_rnd(swr_get_delay(d.converter.resampler, f.sample_rate) + f.nb_samples,
                                             d.rate_or_width, f.sample_rate, AV_ROUND_UP);
    const std::size_t sample_bytes = 2 * std::size_t{d.channels_or_height};
    d.output.resize(static_cast<std::size_t>(std::max<std::int64_t>(room, 0)) * sample_bytes);
    std::uint8_t* out = d.output.data();
    const int produced = swr_convert(d.converter.resampler, &out, static_cast<int>(room),
                                     const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
    // An error or no samples leaves output empty, which ends the loop in pull.
    d.output.resize(produced < 1 ? 0 : static_cast<std::size_t>(produced) * sample_bytes);
    if (!d.discarding || d.output.empty()) {
        return;
    }
    // Only the first frame's timestamp is taken: the demuxer stamps a packet of several frames as if it held one.
    const std::int64_t target = static_cast<std::int64_t>(d.discard_before);
    // A negative cursor means that no frame has been placed since the seek. The position then
    // comes from the timestamp, or is taken as the target when there is none, which drops nothing.
    std::int64_t first = d.discard_cursor;
    if (first < 0) {
        first = f.pts == AV_NOPTS_VALUE ? target
                                        : av_rescale_q(f.pts, d.format->streams[d.stream_index]->time_base,
                                                       AVRational{1, static_cast<int>(d.rate_or_width)});
    }
    // With target 10,000, first 9,500 and 1,024 samples, 500 are skipped (2,000 bytes in stereo)
    // and the cursor reaches 10,524, which ends the discarding. A frame wholly before the target
    // is skipped entirely, and the next one continues from the cursor.
    const std::int64_t drop = std::clamp<std::int64_t>(target - first, 0, produced);
    d.output_position = static_cast<std::size_t>(drop) * sample_bytes;
    d.discard_cursor = first + produced;
    if (d.discard_cursor >= target) {
        d.discarding = false;
    }
}

// One decoded picture as RGBA in output, at the frame's own size.
void convert_video(MediaDecoder& d) {
    const AVFrame& f = *d.frame;
    const auto width = static_cast<std::uint32_t>(f.width);
    const auto height = static_cast<std::uint32_t>(f.height);
    // For video the two shared fields hold the size the scaler was made for, so a picture of
    // another size replaces it.
    if (d.converter.scaler == nullptr || width != d.rate_or_width || height != d.channels_or_height) {
        free_scaler(d);
        d.rate_or_width = width;
        d.channels_or_height = height;
        d.converter.scaler = sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), f.width, f.height,
                                            AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    }
    if (d.converter.scaler == nullptr) {
        return;
    }
    d.output.resize(std::size_t{width} * height * 4);
    std::uint8_t* out = d.output.data();
    const int stride = f.width * 4;
    sws_scale(d.converter.scaler, f.data, f.linesize, 0, f.height, &out, &stride);
}

// Decodes the next frame into output; false when the stream has nothing more or failed.
bool next_frame(MediaDecoder& d) {
    int received = avcodec_receive_frame(d.codec, d.frame);
    // EAGAIN means that the codec wants more input. Packets of other streams are dropped, and the
    // end of input is remembered in at_end so that later calls do not read again.
    while (received == AVERROR(EAGAIN) && !d.at_end) {
        if (av_read_frame(d.format, d.packet) < 0) {
            d.at_end = true;
        } else if (d.packet->stream_index == d.stream_index) {
            const int sent = avcodec_send_packet(d.codec, d.packet);
            // The codec keeps its own reference to the data, so the packet can be reused.
            av_packet_unref(d.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                return false;
            }
        } else {
            av_packet_unref(d.packet);
        }
        received = avcodec_receive_frame(d.codec, d.frame);
    }
    if (received != 0 && received != AVERROR(EAGAIN)) {
        return false;
    }
    // The input has ended here, but the codec may still hold delayed frames. The null packet
    // starts draining; later calls then receive the remaining frames directly until the codec
    // reports its end.
    if (received == AVERROR(EAGAIN)) {
        if (avcodec_send_packet(d.codec, nullptr) < 0 || avcodec_receive_frame(d.codec, d.frame) < 0) {
            return false;
        }
    }
    return true;
}

using Converter = void (*)(MediaDecoder&);

// Fills out across frame boundaries and keeps the rest for the next call. With 4,096-byte frames
// and 6,000 bytes asked for, the second frame gives 1,904 and 2,192 remain in output. The result
// falls short of out.size() when decoding or conversion yields nothing more.
std::size_t pull(MediaDecoderOwner& owner, std::span<std::uint8_t> out, Converter convert) {
    if (!owner || owner->codec == nullptr || out.empty()) {
        return 0;
    }
    MediaDecoder& d = *owner;
    std::size_t written = 0;
    while (written < out.size()) {
        if (d.output_position < d.output.size()) {
            const std::size_t n = std::min(d.output.size() - d.output_position, out.size() - written);
            std::memcpy(out.data() + written, d.output.data() + d.output_position, n);
            d.output_position += n;
            written += n;
            continue;
        }
        d.output.clear();
        d.output_position = 0;
        if (!next_frame(d)) {
            break;
        }
        convert(d);
        av_frame_unref(d.frame);
        // A frame whose samples are all discarded still has a filled output, so the loop goes on
        // to the next one instead of ending here.
        if (d.output.empty()) {
            break;
        }
    }
    return written;
}

} // namespace

// The free functions test for null, so a decoder at any stage of opening can be deleted.
void MediaDecoderDeleter::operator()(MediaDecoder* decoder) const {
    free_resampler(*decoder);
    free_scaler(*decoder);
    free_stream(*decoder);
    delete decoder;
}

MediaDecoderOwner make_audio_decoder() { return MediaDecoderOwner(new MediaDecoder()); }

void destroy_audio_decoder(MediaDecoderOwner& owner) { owner.reset(); }

void move_audio_decoder(MediaDecoderOwner& destination, MediaDecoderOwner& source) { destination = std::move(source); }

// The decoder object itself stays, so it can be opened again.
void close_audio_decoder(MediaDecoderOwner& owner) {
    if (!owner) {
        return;
    }
    free_resampler(*owner);
    free_stream(*owner);
}

bool audio_decoder_is_open(const MediaDecoderOwner& owner) { return owner && owner->codec != nullptr; }

bool open_audio_decoder(MediaDecoderOwner& owner, const std::filesystem::path& path, std::uint32_t rate,
                        std::uint32_t channels, std::uint64_t start_sample) {
    close_audio_decoder(owner);
    if (!owner || rate == 0 || channels == 0 || !open_stream(*owner, path, AVMEDIA_TYPE_AUDIO)) {
        return false;
    }
    MediaDecoder& d = *owner;
    d.rate_or_width = rate;
    d.channels_or_height = channels;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, static_cast<int>(channels));
    const int made = swr_alloc_set_opts2(&d.converter.resampler, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(rate),
                                         &d.codec->ch_layout, d.codec->sample_fmt, d.codec->sample_rate, 0, nullptr);
    // The resampler has its own copy of the layout by now.
    av_channel_layout_uninit(&layout);
    if (made < 0 || swr_init(d.converter.resampler) < 0) {
        return false;
    }
    if (start_sample == 0) {
        return true;
    }
    const AVStream* stream = d.format->streams[d.stream_index];
    // Converts samples to the stream's time base: sample 44,100 at 44,100 Hz is 90,000 in a base
    // of 1/90,000.
    const std::int64_t target =
        av_rescale_q(static_cast<std::int64_t>(start_sample), AVRational{1, static_cast<int>(rate)}, stream->time_base);
    if (av_seek_frame(d.format, d.stream_index, target, AVSEEK_FLAG_BACKWARD) >= 0) {
        // Drops what the codec still holds from before the seek.
        avcodec_flush_buffers(d.codec);
        // The seek lands on the frame at or before the sample: drop what comes before it.
        d.discard_before = start_sample;
        d.discard_cursor = -1;
        d.discarding = true;
    }
    return true;
}

std::size_t decode_audio_frames(MediaDecoderOwner& owner, std::span<std::uint8_t> out) {
    return pull(owner, out, convert_audio);
}

bool open_video_decoder(MediaDecoderOwner& owner, const std::filesystem::path& path) {
    close_video_decoder(owner);
    return owner && open_stream(*owner, path, AVMEDIA_TYPE_VIDEO);
}

void close_video_decoder(MediaDecoderOwner& owner) {
    if (!owner) {
        return;
    }
    free_scaler(*owner);
    free_resampler(*owner);
    free_stream(*owner);
}

void destroy_video_decoder(MediaDecoderOwner& owner) { owner.reset(); }

// One picture per call needs out to be exactly width * height * 4 bytes, 522,240 for 480 x 272. A
// larger span also takes the start of the next picture, and a smaller one leaves the rest for the
// next call.
std::size_t decode_video_frame_rgba(MediaDecoderOwner& owner, std::span<std::uint8_t> out) {
    return pull(owner, out, convert_video);
}

} // namespace mox
