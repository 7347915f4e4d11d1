#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mox {

// The bytes of a PSMF header that the guest hands to sceMpeg, and that every PMF file starts with.
inline constexpr std::size_t psmf_header_bytes = 2048;

// The fields of a PSMF header that identify a movie.
struct PsmfHeader {
    std::uint32_t version = 0; // the four version characters as stored (little-endian word)
    std::uint32_t stream_offset = 0;
    std::uint32_t stream_size = 0;
    std::uint64_t start_time = 0; // 90 kHz units
    std::uint64_t end_time = 0;
    std::uint32_t width = 0; // pixels
    std::uint32_t height = 0;

    // The size of the whole file: the stream follows the header.
    std::uint64_t file_size() const { return std::uint64_t{stream_offset} + stream_size; }
};

// Parses the first length bytes of a movie: nothing unless there are 2,048 of them, they start with "PSMF" and the
// version is "0012" to "0015".
std::optional<PsmfHeader> parse_psmf_header(const std::uint8_t* bytes, std::size_t length);

} // namespace mox
