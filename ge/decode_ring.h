#pragma once

// The vertex-decode pool: a ring of 512 jobs that workers decode in any order and the GE thread commits in
// submission order, so that native draws reach the renderer in list order.

#include "ge/decode_job.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mox {

inline constexpr std::uint64_t decode_ring_slots = 512;
inline constexpr std::uint32_t decode_max_workers = 8;

// ORVIX_GE_DECODE_THREADS as given, for a host with hardware_threads threads: a decimal number (nothing else in the
// text), at most 8, "0" or any other text giving none; unset or empty, 4 workers from 12 hardware threads, 3 from 8,
// 2 from 6, 1 from 4, none below.
std::uint32_t parse_decode_threads(const std::optional<std::string>& value, unsigned hardware_threads);

// A ring of 512 decode jobs and its workers. One thread (the GE thread) acquires, fills, publishes and commits;
// workers and that thread run published jobs with the run step, and the GE thread hands finished jobs to the commit
// step strictly in submission order. A job's failed flag is set to !run(job) before it is committed.
class DecodeRing {
public:
    using RunStep = std::function<bool(GeDecodeJob&)>;
    using CommitStep = std::function<void(GeDecodeJob&)>;

    DecodeRing(RunStep run, CommitStep commit);
    ~DecodeRing();
    DecodeRing(const DecodeRing&) = delete;
    DecodeRing& operator=(const DecodeRing&) = delete;

    // Zeroes the ring, makes 512 fresh jobs and sets the number of workers (at most 8). The threads start with the
    // first published job, so a ring that never gets one (the software backend) costs no thread. Thread creation
    // failure raises std::system_error from that publish, with the workers started so far stopped again.
    void start(std::uint32_t workers);
    // Stops and joins the workers, waking those that sleep; the jobs stay, so the GE thread can still drain.
    void stop();

    std::uint32_t workers() const { return worker_count_; }
    bool pending() const { return committed_ != submitted_; }
    std::uint32_t last_framebuffer() const { return last_framebuffer_; }

    // The job of the next slot; a full ring is drained completely first.
    GeDecodeJob& acquire();
    // Makes the job acquire returned visible to the runners.
    void publish(std::uint32_t framebuffer);
    // Commits finished jobs in order up to the first unfinished one; with help, runs jobs too until none is left.
    void drain(bool help);

private:
    bool done(std::uint64_t sequence) const;
    bool claim_and_run();
    void commit_next();
    void drain_completely();
    void wait_for_done(std::uint64_t sequence);
    void start_workers();
    void work();

    RunStep run_;
    CommitStep commit_;
    std::vector<std::unique_ptr<GeDecodeJob>> jobs_;
    std::unique_ptr<std::atomic<std::int64_t>[]> done_seq_; // slot s & 511 holds s + 1 once job s has run
    std::atomic<std::uint64_t> published_{0};
    std::atomic<std::uint64_t> claimed_{0};
    std::atomic<std::int32_t> sleepers_{0};
    std::atomic<bool> stop_{false};
    std::atomic<bool> committer_sleeping_{false}; // the GE thread sleeps on a done word
    std::uint64_t submitted_ = 0;
    std::uint64_t committed_ = 0;
    std::uint32_t last_framebuffer_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::uint32_t worker_count_ = 0;
    std::vector<std::thread> workers_;
};

// The process-wide pool, which runs and commits with run_decode_job and commit_decode_job.

// Starts the pool once per process (ORVIX_GE_DECODE_THREADS, read once) and registers its stop at exit.
void ensure_vertex_decode_pool();
void stop_vertex_decode_pool();
// Workers the pool runs (0: every draw decodes in place).
std::uint32_t vertex_decode_workers();

// True while published jobs wait to be committed; the framebuffer (0x9C & 0x1FFFF0) of the last published job.
bool decode_jobs_pending();
std::uint32_t last_decode_framebuffer();

// The next slot's job, after draining a full ring.
GeDecodeJob& acquire_decode_job();
void publish_decode_job(std::uint32_t framebuffer);
// Commits finished jobs in order; with help, also runs jobs and returns only when the ring is empty.
void drain_decode_jobs(bool help);
void drain_all_decode_jobs();

// The calling thread's own job for the in-place route.
GeDecodeJob& in_place_decode_job();

// Stages the job's vertices and builds its triangle list; false with job.error set.
bool run_decode_job(GeDecodeJob& job);
// Stores the staged vertices in the vertex cache and submits the draw; a failed job is dropped.
void commit_decode_job(GeDecodeJob& job);

} // namespace mox
