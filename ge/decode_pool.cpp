/*
 * Puts one process-wide decode ring behind free functions. ensure_vertex_decode_pool must come
 * first, since starting the ring creates its job slots; after that a draw acquires a job, fills it
 * and publishes it, and a drain commits it.
 */
#include "base/env_switch.h"
#include "base/thread_kept.h"
#include "ge/decode_ring.h"

#include <cstdlib>
#include <thread>

namespace mox {

namespace {

DecodeRing& decode_ring() {
    static DecodeRing ring(run_decode_job, commit_decode_job);
    return ring;
}

} // namespace

void ensure_vertex_decode_pool() {
    static const bool started = [] {
        decode_ring().start(parse_decode_threads(orvix::env_value("ORVIX_GE_DECODE_THREADS"),
                                                 std::thread::hardware_concurrency()));
        // Registered after the ring is constructed, so at exit the workers are joined before the
        // ring is destroyed.
        std::atexit(stop_vertex_decode_pool);
        return true;
    }();
    (void)started;
}

void stop_vertex_decode_pool() { decode_ring().stop(); }

std::uint32_t vertex_decode_workers() { return decode_ring().workers(); }

bool decode_jobs_pending() { return decode_ring().pending(); }

std::uint32_t last_decode_framebuffer() { return decode_ring().last_framebuffer(); }

GeDecodeJob& acquire_decode_job() { return decode_ring().acquire(); }

void publish_decode_job(std::uint32_t framebuffer) { decode_ring().publish(framebuffer); }

// Without help, this commits finished jobs only up to the first unfinished one.
void drain_decode_jobs(bool help) { decode_ring().drain(help); }

void drain_all_decode_jobs() { decode_ring().drain(true); }

GeDecodeJob& in_place_decode_job() { return orvix::thread_kept<GeDecodeJob>(); }

} // namespace mox
