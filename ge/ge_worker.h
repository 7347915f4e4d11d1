#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace mox {

// A unit of GE work: a display list or a present, run on the GE worker thread in the order posted.
using GeJob = std::function<void()>;

// MOX_GE_ASYNC exactly "0": the job runs at once on the calling thread. Otherwise it is queued for the worker,
// which starts on first use.
void post_ge_job(GeJob job);

// Blocks until the queue is empty and the worker is idle; returns at once when the worker never started.
void wait_ge_idle();

// Stops and joins a running worker, empties its queue and sets present_pending to 0. The next job starts it again.
void stop_ge_worker();

// The end-of-run stop: the same as stop_ge_worker; nothing without a worker.
void shutdown_ge_worker();

// Present jobs queued and not yet finished (0 or 1).
extern std::atomic<std::uint32_t> present_pending;

// Nanoseconds spent waiting for the GE in wait_ge_idle.
extern std::atomic<std::uint64_t> ge_wait_time_ns;

} // namespace mox
