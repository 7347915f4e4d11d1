#pragma once

#include <cstdint>

namespace mox {

// Keeps the host sound output fed up to guest time time_us; run by every vertical-blank wait.
void audio_host_tick(std::uint64_t time_us);

// Closes the host sound output when it is running; the last call of a run.
void audio_host_shutdown();

} // namespace mox
