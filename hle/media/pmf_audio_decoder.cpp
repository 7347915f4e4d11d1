/*
 * Turns a movie file into PCM in one pass, then serves it from memory. decode_pmf_audio closes the
 * previous movie, joins the audio packets into one elementary stream, measures the frame size from
 * the first two syncs, opens the codec and decodes frame by frame into pcm. read_pmf_audio then
 * only copies from pcm and moves pcm_position, so it needs a decode first. The owner object
 * outlives each movie: closing empties it for reuse, while destroying frees it.
 */
#include "hle/media/pmf_audio_decoder.h"

#include "base/env_switch.h"
#include "base/narrow_path.h"
#include "hle/media/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mox {

namespace {

constexpr std::uint8_t sync0 = 0x0F;
constexpr std::uint8_t sync1 = 0xD0;
constexpr std::size_t frame_header_bytes = 8;
constexpr std::size_t pcm_bytes_per_frame = 8192; // 2,048 stereo samples of 2 bytes

// The whole file, or nothing when it is missing, empty or reads short.
std::vector<std::uint8_t> read_whole_file(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    const std::string narrow = orvix::narrow_path(path);
    std::FILE* file = std::fopen(narrow.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    // A failed seek or tell gives -1, which the test below treats like an empty file, so no buffer
    // is sized from it.
    const auto size = std::fseek(file, 0, SEEK_END) == 0 ? static_cast<std::int32_t>(std::ftell(file)) : -1;
    if (size > 0 && std::fseek(file, 0, SEEK_SET) == 0) {
        bytes.resize(static_cast<std::size_t>(size));
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            bytes.clear();
        }
    }
    std::fclose(file);
    return bytes;
}

std::size_t first_sync(std::span<const std::uint8_t> stream, std::size_t from) {
    for (std::size_t i = from; i + 1 < stream.size(); ++i) {
        if (stream[i] == sync0 && stream[i + 1] == sync1) {
            return i;
        }
    }
    // The stream's size stands for "not found"; callers compare against it.
    return stream.size();
}

bool open_codec(PmfAudioDecoder& d, bool diag) {
    silence_ffmpeg_log();
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_ATRAC3P);
    if (decoder == nullptr) {
        return false;
    }
    d.codec = avcodec_alloc_context3(decoder);
    if (d.codec == nullptr) {
        return false;
    }
    d.codec->sample_rate = 44100;
    // The codec gets frames without their 8-byte header, so a frame_size of 384 gives a
    // block_align of 376.
    d.codec->block_align = static_cast<int>(static_cast<std::int64_t>(d.frame_size) - frame_header_bytes);
    av_channel_layout_default(&d.codec->ch_layout, 2);
    if (avcodec_open2(d.codec, decoder, nullptr) < 0) {
        if (diag) {
            std::fprintf(stderr, "[pmf-audio] avcodec_open2 failed\n");
        }
        avcodec_free_context(&d.codec);
        return false;
    }
    d.packet = av_packet_alloc();
    d.frame = av_frame_alloc();
    // If one allocation fails, the other objects stay in d, where the next close or the deleter
    // frees them.
    return d.packet != nullptr && d.frame != nullptr;
}

// Decodes the frame at next_frame and appends its PCM.
void decode_one(PmfAudioDecoder& d, bool diag) {
    const std::uint8_t* frame = d.elementary.data() + d.next_frame;
    // The offset moves on before anything can fail, so a frame the codec rejects is skipped and
    // the caller's loop still advances.
    d.next_frame += d.frame_size;
    av_packet_unref(d.packet);
    const std::int64_t payload = static_cast<std::int64_t>(d.frame_size) - frame_header_bytes;
    // av_new_packet also allocates the zeroed padding that FFmpeg's bit readers may read past the
    // payload, which a pointer into elementary would not guarantee.
    if (av_new_packet(d.packet, static_cast<int>(payload)) < 0) {
        d.next_frame = d.elementary.size(); // ends the loop
        return;
    }
    std::memcpy(d.packet->data, frame + frame_header_bytes, static_cast<std::size_t>(payload));
    const int sent = avcodec_send_packet(d.codec, d.packet);
    // The codec holds its own reference to the data after a send, so ours can go whatever the
    // result.
    av_packet_unref(d.packet);
    if (sent < 0) {
        if (diag) {
            std::fprintf(stderr, "[pmf-audio] send_packet=%d\n", sent);
        }
        return;
    }
    if (avcodec_receive_frame(d.codec, d.frame) != 0) {
        return;
    }
    const AVFrame& f = *d.frame;
    // Only planar float is converted; a frame in another sample format adds no PCM.
    if (f.format == AV_SAMPLE_FMT_FLTP && f.nb_samples > 0 && f.ch_layout.nb_channels > 0) {
        const auto* left = reinterpret_cast<const float*>(f.extended_data[0]);
        const auto* right = f.ch_layout.nb_channels >= 2 ? reinterpret_cast<const float*>(f.extended_data[1]) : left;
        append_pmf_frame(left, right, static_cast<std::size_t>(f.nb_samples), d.pcm);
    }
    av_frame_unref(d.frame);
}

// True when less than a whole frame remains. With 1,000 bytes and frames of 384 from offset 0, the
// frames at 0 and 384 are decoded; at 768 the end would be 1,152, so the tail is left.
bool end_too_far(const PmfAudioDecoder& d) { return d.next_frame + d.frame_size > d.elementary.size(); }

} // namespace

void PmfAudioDecoderDeleter::operator()(PmfAudioDecoder* decoder) const {
    if (decoder->frame != nullptr) {
        av_frame_free(&decoder->frame);
    }
    if (decoder->packet != nullptr) {
        av_packet_free(&decoder->packet);
    }
    if (decoder->codec != nullptr) {
        avcodec_free_context(&decoder->codec);
    }
    delete decoder;
}

PmfAudioDecoderOwner make_pmf_audio_decoder() { return PmfAudioDecoderOwner(new PmfAudioDecoder()); }

void destroy_pmf_audio_decoder(PmfAudioDecoderOwner& owner) { owner.reset(); }

void close_pmf_audio_decoder(PmfAudioDecoderOwner& owner) {
    if (!owner) {
        return;
    }
    PmfAudioDecoder& d = *owner;
    if (d.frame != nullptr) {
        av_frame_free(&d.frame);
    }
    if (d.packet != nullptr) {
        av_packet_free(&d.packet);
    }
    if (d.codec != nullptr) {
        avcodec_free_context(&d.codec);
    }
    d.elementary.clear();
    // Swapping with an empty vector gives the PCM storage back, which clear would keep; elementary
    // keeps its capacity for the next movie.
    std::vector<std::uint8_t>().swap(d.pcm);
    d.pcm_position = 0;
    d.next_frame = 0;
    d.frame_size = 0;
}

bool pmf_audio_is_open(const PmfAudioDecoderOwner& owner) { return owner && owner->codec != nullptr; }

void extract_pmf_elementary(std::span<const std::uint8_t> file, std::vector<std::uint8_t>& elementary) {
    const std::size_t size = file.size();
    std::size_t offset = 0;
    while (offset + 9 < size) {
        const std::uint8_t* p = file.data() + offset;
        if (p[0] == 0x00 && p[1] == 0x00 && p[2] == 0x01 && p[3] == 0xBD) {
            // The big-endian length counts the bytes after the first six, and p[8] is the size of
            // the optional header fields that follow it.
            const std::size_t length = (std::size_t{p[4]} << 8) | p[5];
            const std::size_t header = p[8];
            const std::size_t end = offset + 6 + length;
            // The first test keeps the unsigned subtraction in the last from wrapping, and the
            // last leaves at least one byte after the four dropped. With length 100 and header 5,
            // bytes 18 to 105 of the packet are copied, 88 in all.
            if (length >= header + 3 && end <= size && length - 3 - header >= 5) {
                elementary.insert(elementary.end(), file.begin() + static_cast<std::ptrdiff_t>(offset + 9 + header + 4),
                                  file.begin() + static_cast<std::ptrdiff_t>(end));
                offset = end;
                continue;
            }
        }
        // Anything else, including a packet that runs past the end of the file, is stepped over
        // one byte at a time until a start code matches.
        ++offset;
    }
}

std::size_t pmf_frame_size(std::span<const std::uint8_t> elementary) {
    const std::size_t first = first_sync(elementary, 0);
    if (first == elementary.size() || first + 3 >= elementary.size()) {
        return 0;
    }
    // The search resumes behind the first sync's two bytes, so syncs at 0 and 384 give 384. The
    // result is used for every frame, so the stream must have a constant frame size.
    const std::size_t next = first_sync(elementary, first + 2);
    return next == elementary.size() ? 0 : next - first;
}

std::int16_t pmf_sample_to_s16(float sample) {
    if (sample > 1.0f) {
        return 32767;
    }
    // The scale is the same on both sides: -1.0 gives -32,767, and 0.5 gives 16,383 after
    // truncation.
    return static_cast<std::int16_t>(std::max(sample, -1.0f) * 32767.0f);
}

void append_pmf_frame(const float* left, const float* right, std::size_t samples, std::vector<std::uint8_t>& pcm) {
    const std::size_t at = pcm.size();
    pcm.resize(at + samples * 4);
    std::uint8_t* out = pcm.data() + at;
    for (std::size_t i = 0; i < samples; ++i) {
        // Going through unsigned keeps the two's complement bits for the byte split: -2 becomes
        // 0xFFFE, stored as 0xFE, 0xFF.
        const auto l = static_cast<std::uint16_t>(pmf_sample_to_s16(left[i]));
        const auto r = static_cast<std::uint16_t>(pmf_sample_to_s16(right[i]));
        out[0] = static_cast<std::uint8_t>(l);
        out[1] = static_cast<std::uint8_t>(l >> 8);
        out[2] = static_cast<std::uint8_t>(r);
        out[3] = static_cast<std::uint8_t>(r >> 8);
        out += 4;
    }
}

bool decode_pmf_audio(PmfAudioDecoderOwner& owner, const std::filesystem::path& path) {
    close_pmf_audio_decoder(owner);
    if (!owner) {
        return false;
    }
    PmfAudioDecoder& d = *owner;
    const bool diag = orvix::env_present("ORVIX_MPEG_DIAG");
    extract_pmf_elementary(read_whole_file(path), d.elementary);
    if (diag) {
        std::fprintf(stderr, "[pmf-audio] elementary=%zu bytes\n", d.elementary.size());
    }
    if (d.elementary.empty()) {
        return false;
    }
    d.frame_size = pmf_frame_size(d.elementary);
    if (diag) {
        std::fprintf(stderr, "[pmf-audio] frame_size=%zu\n", d.frame_size);
    }
    if (d.frame_size == 0) {
        return false;
    }
    // Bytes ahead of the first sync are the tail of no known frame, so decoding starts at the
    // sync.
    d.next_frame = first_sync(d.elementary, 0);
    if (!open_codec(d, diag)) {
        return false;
    }
    // Reserving up front avoids regrowing: 38,400 bytes in frames of 384 make 100 frames, or
    // 819,200 bytes of PCM.
    d.pcm.reserve(d.elementary.size() / d.frame_size * pcm_bytes_per_frame);
    while (!end_too_far(d)) {
        decode_one(d, diag);
    }
    if (diag) {
        std::fprintf(stderr, "[pmf-audio] pcm=%zu bytes\n", d.pcm.size());
    }
    d.pcm_position = 0;
    return !d.pcm.empty();
}

std::size_t read_pmf_audio(PmfAudioDecoderOwner& owner, std::span<std::uint8_t> out) {
    if (!pmf_audio_is_open(owner)) {
        return 0;
    }
    PmfAudioDecoder& d = *owner;
    // The last chunk may be short, and after it the count is 0. pcm_position never passes
    // pcm.size(), so the subtraction cannot wrap.
    const std::size_t n = std::min(out.size(), d.pcm.size() - d.pcm_position);
    std::memcpy(out.data(), d.pcm.data() + d.pcm_position, n);
    d.pcm_position += n;
    return n;
}

} // namespace mox
