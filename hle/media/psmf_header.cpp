/*
 * Checks a movie's fixed header and reads its fields, testing the length before touching any byte,
 * so the fixed offsets stay within the buffer.
 */
#include "hle/media/psmf_header.h"

#include <cstring>

namespace mox {

namespace {

std::uint64_t read_be(const std::uint8_t* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

} // namespace

std::optional<PsmfHeader> parse_psmf_header(const std::uint8_t* bytes, std::size_t length) {
    if (length < psmf_header_bytes || std::memcmp(bytes, "PSMF", 4) != 0 || std::memcmp(bytes + 4, "001", 3) != 0 ||
        bytes[7] < '2' || bytes[7] > '5') {
        return std::nullopt;
    }
    PsmfHeader h;
    // Unlike the big-endian fields below, the version is packed low byte first: "0012" becomes
    // 0x32313030.
    h.version = static_cast<std::uint32_t>(bytes[4]) | (std::uint32_t{bytes[5]} << 8) |
                (std::uint32_t{bytes[6]} << 16) | (std::uint32_t{bytes[7]} << 24);
    h.stream_offset = static_cast<std::uint32_t>(read_be(bytes + 8, 4));
    h.stream_size = static_cast<std::uint32_t>(read_be(bytes + 12, 4));
    h.start_time = read_be(bytes + 0x54, 6);
    h.end_time = read_be(bytes + 0x5A, 6);
    // The sizes are stored in units of 16 pixels: 30 and 17 give 480 by 272.
    h.width = std::uint32_t{bytes[0x8E]} * 16;
    h.height = std::uint32_t{bytes[0x8F]} * 16;
    return h;
}

} // namespace mox
