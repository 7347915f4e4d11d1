#pragma once

namespace mox {

// Closes the host sound output when it is running; the last call of a run.
void audio_host_shutdown();

} // namespace mox
