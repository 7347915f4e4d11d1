// Host audio does not run yet: ticking and shutting it down have nothing to do.
#include "hle/media/audio_host.h"

namespace mox {

void audio_host_tick(std::uint64_t) {}

void audio_host_shutdown() {}

} // namespace mox
