// Stand-in for the end-of-frame replay until it lands: no frame is submitted or shown, so the present step shows the
// guest framebuffer.
#include "dx12/ge_backend.h"

namespace mox {

bool dx12_ge_end_frame(std::uint64_t) { return false; }

} // namespace mox
