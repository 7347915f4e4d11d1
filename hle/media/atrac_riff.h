#pragma once

// The RIFF/WAVE header at the start of an ATRAC3 or ATRAC3plus file, as the guest's buffer holds it.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mox {

inline constexpr std::uint16_t atrac3plus_format_tag = 0xFFFE;
inline constexpr std::uint16_t atrac3_format_tag = 0x0270;

struct AtracRiffHeader {
    std::uint32_t riff_size = 0;
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t byte_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint32_t data_offset = 0; // of the data chunk's payload in the file
    std::uint32_t data_size = 0;
    std::uint32_t total_samples = 0; // from fact, else counted from the data size
    std::int32_t loop_start = -1;    // the first loop of smpl, -1 for none
    std::int32_t loop_end = -1;

    std::uint32_t file_size() const { return riff_size + 8; }
    bool is_atrac3plus() const { return format_tag == atrac3plus_format_tag; }
};

// Parses the first length bytes of a file: nothing unless they hold a RIFF/WAVE header with a "fmt " chunk of an
// ATRAC3 or ATRAC3plus stream (1 or 2 channels, a rate and a block size) and the start of a "data" chunk.
std::optional<AtracRiffHeader> parse_atrac_riff(const std::uint8_t* bytes, std::size_t length);

} // namespace mox
