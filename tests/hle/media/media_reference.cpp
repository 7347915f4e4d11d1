/*
 * Produces the expected PCM and pictures by driving FFmpeg directly. Opened finds and opens one
 * stream of a file, its each_frame reads, decodes and drains that stream, and the two reference
 * functions pass it a callback that converts each frame to S16 stereo or RGBA. A file that cannot
 * be opened or decoded ends in an exception instead of an empty reference.
 */
#include "tests/hle/media/media_reference.h"

#include "base/narrow_path.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace mox::test {

namespace {

// A file's best stream of one type, opened for decoding.
struct Opened {
    Opened(const std::filesystem::path& path, AVMediaType type) {
        const std::string narrow = orvix::narrow_path(path);
        if (avformat_open_input(&format, narrow.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format, nullptr) < 0) {
            throw std::runtime_error("cannot open " + narrow);
        }
        const AVCodec* codec = nullptr;
        // Also sets codec to the decoder that matches the chosen stream.
        stream = av_find_best_stream(format, type, -1, -1, &codec, 0);
        if (stream < 0) {
            throw std::runtime_error("no stream in " + narrow);
        }
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
        if (avcodec_open2(decoder, codec, nullptr) < 0) {
            throw std::runtime_error("cannot decode " + narrow);
        }
    }
    ~Opened() {
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
    // Calls take(frame) for every decoded frame, the drained ones included.
    template <typename Take>
    void each_frame(Take take) {
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // One packet may give no frame or several, so this receives until the decoder has no more.
        // The frame is released after take returns, so take must copy what it wants to keep.
        const auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                take(*frame);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) {
                avcodec_send_packet(decoder, packet);
                drain();
            }
            // Stands outside the stream check because packets of other streams, such as a movie's
            // sound, must be released too.
            av_packet_unref(packet);
        }
        // A null packet makes the decoder give up the frames it still holds. It then accepts no
        // further packets and the file is read to its end, so each_frame works once per Opened.
        avcodec_send_packet(decoder, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
    }
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    int stream = -1;
};

} // namespace

Bytes reference_pcm(const std::filesystem::path& path) {
    Opened in(path, AVMEDIA_TYPE_AUDIO);
    SwrContext* swr = nullptr;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    // Input and output rates are equal, so only the sample format and channel layout change and no
    // samples are held back for resampling.
    swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, in.decoder->sample_rate, &in.decoder->ch_layout,
                        in.decoder->sample_fmt, in.decoder->sample_rate, 0, nullptr);
    swr_init(swr);
    Bytes pcm;
    in.each_frame([&](const AVFrame& f) {
        const std::size_t at = pcm.size();
        pcm.resize(at + static_cast<std::size_t>(f.nb_samples) * 4);
        // Taken after the resize, which may move the storage.
        std::uint8_t* out = pcm.data() + at;
        const int n =
            swr_convert(swr, &out, f.nb_samples, const_cast<const std::uint8_t**>(f.extended_data), f.nb_samples);
        // Trims the buffer to the samples really written.
        pcm.resize(at + static_cast<std::size_t>(n) * 4);
    });
    swr_free(&swr);
    return pcm;
}

std::vector<Bytes> reference_pictures(const std::filesystem::path& path) {
    Opened in(path, AVMEDIA_TYPE_VIDEO);
    std::vector<Bytes> pictures;
    in.each_frame([&](const AVFrame& f) {
        // Source and target sizes are equal, so this only converts the pixel format. The bilinear
        // flag must match the tested decoder's for the bytes to agree.
        SwsContext* sws = sws_getContext(f.width, f.height, static_cast<AVPixelFormat>(f.format), f.width, f.height,
                                         AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        Bytes rgba(static_cast<std::size_t>(f.width) * f.height * 4);
        std::uint8_t* out = rgba.data();
        // Rows are packed without padding: a width of 64 gives 256 bytes per row.
        const int stride = f.width * 4;
        sws_scale(sws, f.data, f.linesize, 0, f.height, &out, &stride);
        sws_freeContext(sws);
        pictures.push_back(std::move(rgba));
    });
    return pictures;
}

// A file that cannot be opened gives an empty result, not an error.
Bytes file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs during static initialization, when the test file builds its fixture paths, so it must not
// rely on another source file's global objects.
std::filesystem::path media_fixture_dir() { return MOX_MEDIA_FIXTURE_DIR; }

} // namespace mox::test
