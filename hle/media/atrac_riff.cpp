/*
 * Walks the chunks of a RIFF/WAVE image in memory and gathers the stream's format, data position,
 * sample count and loop into one record. The chunks are taken in file order, and the record is
 * judged only after the walk, so "fmt " and "data" may come in either order. The caller may pass
 * just the start of a file, which is why a data chunk that runs past the end is still accepted.
 */
#include "hle/media/atrac_riff.h"

#include <algorithm>
#include <cstring>

namespace mox {

namespace {

std::uint32_t le16(const std::uint8_t* p) { return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8); }

std::uint32_t le32(const std::uint8_t* p) { return le16(p) | (le16(p + 2) << 16); }

bool is_id(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// The largest size for which file_size(), which adds 8, still fits 32 bits: 0xFFFFFFF7 + 8 =
// 0xFFFFFFFF.
constexpr std::uint32_t max_riff_size = 0xFFFFFFF7;

} // namespace

std::optional<AtracRiffHeader> parse_atrac_riff(const std::uint8_t* bytes, std::size_t length) {
    if (length < 20 || !is_id(bytes, "RIFF") || !is_id(bytes + 8, "WAVE") || le32(bytes + 4) > max_riff_size) {
        return std::nullopt;
    }
    AtracRiffHeader h;
    h.riff_size = le32(bytes + 4);
    bool have_fmt = false;
    bool have_data = false;
    // Offsets in 64 bits: a chunk size near 4 GiB must not wrap the walk backwards.
    std::uint64_t chunk = 12;
    while (chunk + 8 <= length) {
        const std::uint8_t* head = bytes + chunk;
        const std::uint64_t size = le32(head + 4);
        const std::uint64_t payload = chunk + 8;
        // RIFF pads odd chunks to an even length: a payload at 20 with size 5 puts the next chunk
        // at 26, not 25.
        const std::uint64_t next = payload + size + (size & 1);
        const std::uint8_t* p = bytes + payload;
        if (next > length) { // only the data chunk may run past the bytes read
            if (is_id(head, "data")) {
                h.data_offset = static_cast<std::uint32_t>(payload);
                // This is the size the file states, not the number of bytes present.
                h.data_size = static_cast<std::uint32_t>(size);
                have_data = true;
            }
            break;
        }
        if (is_id(head, "fmt ") && size >= 16) {
            h.format_tag = static_cast<std::uint16_t>(le16(p));
            h.channels = static_cast<std::uint16_t>(le16(p + 2));
            h.sample_rate = le32(p + 4);
            h.byte_rate = le32(p + 8);
            h.block_align = static_cast<std::uint16_t>(le16(p + 12));
            h.bits_per_sample = static_cast<std::uint16_t>(le16(p + 14));
            have_fmt = true;
        } else if (is_id(head, "fact") && size >= 4) {
            h.total_samples = le32(p);
        } else if (is_id(head, "smpl") && size >= 60) {
            // Without a loop in the chunk both ends stay -1. The 60 bytes required above cover the
            // 36 fixed bytes and one 24-byte loop record.
            if (le32(p + 28) != 0) {
                h.loop_start = static_cast<std::int32_t>(le32(p + 44));
                h.loop_end = static_cast<std::int32_t>(le32(p + 48));
            }
        } else if (is_id(head, "data")) {
            h.data_offset = static_cast<std::uint32_t>(payload);
            h.data_size = static_cast<std::uint32_t>(size);
            have_data = true;
        }
        chunk = next;
    }
    if (!have_fmt || !have_data || (h.channels != 1 && h.channels != 2) || h.sample_rate == 0 || h.block_align == 0 ||
        (h.format_tag != atrac3plus_format_tag && h.format_tag != atrac3_format_tag)) {
        return std::nullopt;
    }
    // Counts whole blocks only: 3,770 data bytes in blocks of 376 give 10 frames, or 10,240 ATRAC3
    // samples.
    if (h.total_samples == 0) {
        const std::uint64_t frames = h.data_size / h.block_align;
        const std::uint64_t total = frames * (h.is_atrac3plus() ? 2048 : 1024);
        h.total_samples = static_cast<std::uint32_t>(std::min<std::uint64_t>(total, 0xFFFFFFFF));
    }
    return h;
}

} // namespace mox
