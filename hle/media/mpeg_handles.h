#pragma once

#include "hle/media/media_decoder.h"
#include "hle/media/pmf_audio_decoder.h"
#include "hle/media/psmf_header.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <unordered_map>

namespace mox {

// A stream the guest registered, as it passed it.
struct MpegStreamEntry {
    std::uint32_t type = 0;
    std::uint32_t number = 0;
};

// The host state of one sceMpeg handle.
struct MpegState {
    std::uint32_t ring_address = 0;                             // the guest's ring buffer record
    std::unordered_map<std::uint32_t, MpegStreamEntry> streams; // by stream id
    std::array<bool, 2> es_buffer_used{};                       // AVC elementary-stream buffers 1 and 2
    std::uint32_t avc_au_count = 0;
    std::uint32_t atrac_au_count = 0;
    PsmfHeader header;
    bool header_known = false;
    std::filesystem::path source_path; // the movie's PMF file; empty while unknown
    MediaDecoderOwner video = make_audio_decoder();
    PmfAudioDecoderOwner movie_audio = make_pmf_audio_decoder();
    std::filesystem::path audio_source_path; // the file movie_audio was decoded from
};

// The sceMpeg handles, by the guest address of the handle word.
using MpegHandleTable = std::unordered_map<std::uint32_t, MpegState>;

} // namespace mox
