/*
 * Keeps the GE path's running totals and hands them over by swapping each to 0, so an add made
 * meanwhile counts in either this report or the next.
 */
#include "ge/realtime_speed_counters.h"

#include "base/env_switch.h"

namespace mox {

RealtimeSpeedAccumulators realtime_speed_accumulators;

bool realtime_speed_diag_setting() { return orvix::env_present("ORVIX_REALTIME_SPEED_DIAG"); }

bool realtime_speed_diag_enabled() {
    static const bool on = realtime_speed_diag_setting();
    return on;
}

RealtimeSpeedCounters take_realtime_speed_counters() {
    RealtimeSpeedAccumulators& a = realtime_speed_accumulators;
    RealtimeSpeedCounters c;
    // The exchanges are separate, so an add between them may show in one counter before its
    // neighbour.
    c.vertex_decode_ns = a.vertex_decode_ns.exchange(0);
    c.texture_hash_ns = a.texture_hash_ns.exchange(0);
    c.texture_upload_ns = a.texture_upload_ns.exchange(0);
    c.draw_submit_ns = a.draw_submit_ns.exchange(0);
    c.vertex_cache_hits = a.vertex_cache_hits.exchange(0);
    c.vertices_staged = a.vertices_staged.exchange(0);
    return c;
}

} // namespace mox
