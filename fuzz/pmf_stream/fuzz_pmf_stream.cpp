// A movie file's bytes as a disc holds it: the PSMF header that identifies the movie, then the MPEG program stream
// from which the sound's ATRAC3plus frames are pulled. A parsed header must keep its picture size in whole
// macroblocks; the extracted stream can never be longer than the file, and the frame size must fit inside it.
#include "fuzz/fuzz_support.h"
#include "hle/media/pmf_audio_decoder.h"
#include "hle/media/psmf_header.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (const std::optional<mox::PsmfHeader> h = mox::parse_psmf_header(data, size)) {
        if (size < mox::psmf_header_bytes || h->width % 16 != 0 || h->height % 16 != 0 || h->width > 255 * 16 ||
            h->height > 255 * 16 || h->start_time >> 48 != 0 || h->end_time >> 48 != 0) {
            mox::fuzz::fault("header fields out of their ranges");
        }
    }
    std::vector<std::uint8_t> elementary;
    mox::extract_pmf_elementary(std::span<const std::uint8_t>(data, size), elementary);
    if (elementary.size() > size) {
        mox::fuzz::fault("extracted " + std::to_string(elementary.size()) + " bytes from " + std::to_string(size));
    }
    const std::size_t frame = mox::pmf_frame_size(elementary);
    if (frame != 0 && (frame < 2 || frame >= elementary.size())) {
        mox::fuzz::fault("frame size " + std::to_string(frame) + " for " + std::to_string(elementary.size()) +
                         " bytes");
    }
    return 0;
}
