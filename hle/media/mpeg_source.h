#pragma once

#include "hle/media/psmf_header.h"

#include <filesystem>

namespace orvix {
class Runtime;
}

namespace mox {

// The registered disc file that is this movie: a ".PMF" file of the movie's size whose header has the same stream
// offset, stream size, width and height. Empty when there is none.
std::filesystem::path find_pmf_in_registered_files(const PsmfHeader& header);

// The same by a walk of the disc, comparing stream offset and stream size only.
std::filesystem::path find_pmf_on_disc(orvix::Runtime& rt, const PsmfHeader& header);

} // namespace mox
