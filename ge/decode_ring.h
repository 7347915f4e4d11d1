#pragma once

// The vertex-decode pool: a ring of 512 jobs that workers decode in any order and the GE thread commits in
// submission order, so that native draws reach the renderer in list order.

#include "ge/decode_job.h"

#include <cstdint>

namespace mox {

// Starts the pool once per process (stopped at exit).
void ensure_vertex_decode_pool();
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
