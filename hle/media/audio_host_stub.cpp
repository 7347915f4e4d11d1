// Host audio does not run yet: shutting it down has nothing to do.
#include "hle/media/audio_host.h"

namespace mox {

void audio_host_shutdown() {}

} // namespace mox
