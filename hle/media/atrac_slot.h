#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mox {

// The host audio decoder of one ATRAC id. Stand-in until the media decoders exist: an idle decoder holds nothing.
struct AudioDecoder {
    int stream_index = -1;
};

// Allocates a new idle decoder into out.
void make_audio_decoder(std::unique_ptr<AudioDecoder>& out);
// Releases what the decoder holds and leaves it idle and allocated.
void close_audio_decoder(AudioDecoder& decoder);

// One sceAtrac3plus id.
struct AtracSlot {
    bool in_use = false;
    std::uint32_t stream_words[8] = {};
    std::int32_t first_sample = -1;
    std::int32_t loop_num = -1;
    std::wstring source_path;
    std::unique_ptr<AudioDecoder> decoder;
    bool last_flag = false;
};

inline constexpr int atrac_slot_count = 6;

} // namespace mox
