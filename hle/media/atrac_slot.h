#pragma once

#include "hle/media/media_decoder.h"

#include <cstdint>
#include <filesystem>

namespace mox {

// One sceAtrac3plus id: the RIFF header parsed at set-up, the guest buffer's bookkeeping and the host decoder of the
// identified source file.
struct AtracSlot {
    bool in_use = false;
    std::uint16_t codec_tag = 0; // 0xFFFE ATRAC3plus, 0x0270 ATRAC3
    std::uint16_t channels = 0;
    std::uint32_t sampling_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t frame_bytes = 0; // the block align
    std::uint16_t bits_per_sample = 0;
    std::uint32_t data_offset = 0;
    std::uint32_t data_size = 0;
    std::uint32_t file_size = 0; // RIFF size + 8
    std::uint32_t total_samples = 0;
    std::int32_t loop_start = -1;
    std::int32_t loop_end = -1;
    bool is_atrac3plus = false;
    std::uint32_t buffer_address = 0;
    std::uint32_t read_size = 0;
    std::uint32_t buffer_size = 0;
    std::uint32_t buffered_bytes = 0; // bookkeeping only
    std::uint32_t supplied_bytes = 0; // also the file offset the game reads from next
    std::uint32_t write_offset = 0;
    std::uint32_t writable_bytes = 0;
    std::uint64_t position = 0;  // next sample to decode
    std::int32_t loop_count = 0; // 0 none, negative forever
    std::uint32_t internal_error = 0;
    std::filesystem::path source_path; // empty when no source was identified
    MediaDecoderOwner decoder = make_audio_decoder();

    std::uint32_t samples_per_frame() const { return is_atrac3plus ? 2048 : 1024; }
};

inline constexpr int atrac_slot_count = 6;

// Closes the slot's decoder and returns the slot to its initial state with a freshly made decoder.
void reset_atrac_slot(AtracSlot& slot);

} // namespace mox
