#pragma once

#include <atomic>
#include <cstdint>

namespace mox {

// Host time and vertex counts of the GE path for the realtime-speed report, added while ORVIX_REALTIME_SPEED_DIAG
// is set, in this order.
struct RealtimeSpeedCounters {
    std::uint64_t vertex_decode_ns = 0;
    std::uint64_t texture_hash_ns = 0;
    std::uint64_t texture_upload_ns = 0;
    std::uint64_t draw_submit_ns = 0;
    std::uint64_t vertex_cache_hits = 0; // vertices taken from the vertex cache
    std::uint64_t vertices_staged = 0;   // vertices staged by decode jobs
};

// The running accumulators of the six counters, added to with atomic adds by the GE path.
struct RealtimeSpeedAccumulators {
    std::atomic<std::uint64_t> vertex_decode_ns{0};
    std::atomic<std::uint64_t> texture_hash_ns{0};
    std::atomic<std::uint64_t> texture_upload_ns{0};
    std::atomic<std::uint64_t> draw_submit_ns{0};
    std::atomic<std::uint64_t> vertex_cache_hits{0};
    std::atomic<std::uint64_t> vertices_staged{0};
};
extern RealtimeSpeedAccumulators realtime_speed_accumulators;

// ORVIX_REALTIME_SPEED_DIAG: set (even empty) is on. The setting reads the environment every call, the getter once.
bool realtime_speed_diag_setting();
bool realtime_speed_diag_enabled();

// Exchanges each counter with 0 and returns the old values (once per reporting vertical blank).
RealtimeSpeedCounters take_realtime_speed_counters();

// Nanoseconds the GE list path took since the report last took them.
extern std::atomic<std::uint64_t> ge_list_time_ns;

} // namespace mox
