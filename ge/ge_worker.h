#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace mox {

// A unit of GE work: a display list or a present, run on the GE worker thread in the order posted.
using GeJob = std::function<void()>;

// With asynchronous GE off (MOX_GE_ASYNC exactly "0") the job runs at once on the calling thread. Otherwise it is
// queued for the worker, which starts on first use.
void post_ge_job(GeJob job);

// post_ge_job for a display list's job; list jobs are counted, so that a finish callback can wait for its list.
void post_ge_list_job(GeJob job);

// Blocks until the queue is empty and the worker is idle; returns at once when the worker never started.
void wait_ge_idle();

// List jobs handed to the worker so far (asynchronous mode only), and a wait until that many of them have run.
std::uint64_t ge_list_jobs_posted();
void wait_ge_list_jobs(std::uint64_t count);

// Lets a running worker finish every queued job, joins it, and sets present_pending to 0. The next job starts a new
// worker. Called on a thread other than the worker's.
void stop_ge_worker();

// The end-of-run stop: the same as stop_ge_worker; nothing without a worker.
void shutdown_ge_worker();

// A job that throws on the worker ends only itself; the first such exception is kept, and the next post_ge_job,
// post_ge_list_job, wait_ge_idle, wait_ge_list_jobs or stop_ge_worker on the guest thread throws it there. The
// worker's teardown at process exit stops it without throwing.

// Present jobs queued and not yet finished (0 or 1).
extern std::atomic<std::uint32_t> present_pending;

// Nanoseconds the guest thread spent waiting for the GE.
extern std::atomic<std::uint64_t> ge_wait_time_ns;

} // namespace mox
