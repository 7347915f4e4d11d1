#pragma once

#include <cstdint>

namespace mox {

// Phase timers and counts of the software GE path, filled while ORVIX_GE_PHASE_DIAG is set (times in ns).
struct GePhaseCounters {
    std::uint64_t pixel_loop_ns = 0;
    std::uint64_t triangles = 0;
    std::uint64_t draw_setup_ns = 0;
    std::uint64_t texture_upload_ns = 0;
    std::uint64_t vertex_decode_ns = 0;
    std::uint64_t triangle_prep_ns = 0;
    std::uint64_t draw_submit_ns = 0;
    std::uint64_t primitives = 0;
    std::uint64_t vertices = 0;
};

// The process-wide counters, added to on the thread that runs GE work.
extern GePhaseCounters ge_phase_counters;

// ORVIX_GE_PHASE_DIAG: set (even empty) is on. The setting reads the environment every call, the getter once.
bool ge_phase_diag_setting();
bool ge_phase_diag_enabled();

// Adds the steady clock's nanoseconds since start to the pixel-loop time.
void add_pixel_loop_time(std::int64_t start);

// A copy of the counters (read after the GE worker has stopped).
GePhaseCounters ge_phase_counters_snapshot();

} // namespace mox
