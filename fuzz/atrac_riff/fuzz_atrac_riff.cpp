// The RIFF/WAVE header of an ATRAC file as the guest's buffer holds it: any bytes, any length. An accepted header
// must describe a stream the decoders can take (1 or 2 channels, a rate, a frame size, a known codec), with its data
// chunk starting inside the bytes read and a sample count that follows from it when the file gives none.
#include "fuzz/fuzz_support.h"
#include "hle/media/atrac_riff.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<mox::AtracRiffHeader> h = mox::parse_atrac_riff(data, size);
    if (!h) {
        return 0;
    }
    if (size < 20 || (h->channels != 1 && h->channels != 2) || h->sample_rate == 0 || h->block_align == 0 ||
        (h->format_tag != mox::atrac3plus_format_tag && h->format_tag != mox::atrac3_format_tag)) {
        mox::fuzz::fault("accepted a header the decoders cannot take");
    }
    if (h->data_offset < 20 || h->data_offset > size) {
        mox::fuzz::fault("data chunk at " + std::to_string(h->data_offset) + " outside " + std::to_string(size) +
                         " bytes");
    }
    if (h->riff_size > 0xFFFFFFF7) {
        mox::fuzz::fault("RIFF size " + std::to_string(h->riff_size) + " overflows the file size");
    }
    if (h->total_samples == 0 && h->data_size >= h->block_align) {
        mox::fuzz::fault("no samples counted for " + std::to_string(h->data_size) + " bytes of data");
    }
    return 0;
}
