#pragma once

// The raster pool: host threads that split work by framebuffer rows, so that every row belongs to one thread during a
// job. Only the thread that runs GE work publishes jobs.

#include "ge/texture_decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mox {

inline constexpr int raster_max_threads = 32;

// fn(context, worker index, first row, last row), run for every chunk of a job; worker 0 is the caller.
using RasterTask = void (*)(void* context, int worker, std::int32_t first_row, std::int32_t last_row);

// How a job of rows rows over participants threads is cut: chunk k has rows_per_chunk rows, one more when k is below
// the remainder.
struct RasterJobLayout {
    std::int32_t chunks = 0;
    std::int32_t rows_per_chunk = 0;
    std::int32_t remainder = 0;
};
RasterJobLayout raster_job_layout(std::int32_t rows, std::int32_t participants);

// The first row of chunk k, counted from the job's first row.
inline std::int32_t raster_chunk_start(const RasterJobLayout& layout, std::int32_t k) {
    return k * layout.rows_per_chunk + (k < layout.remainder ? k : layout.remainder);
}

// ORVIX_RASTER_THREADS as given, for a host with hardware_threads threads: a whole decimal number from 1 to 32, else
// min(hardware threads, 8).
int parse_raster_threads(const std::optional<std::string>& value, unsigned hardware_threads);

// Starts the pool once (later calls do nothing) and registers its stop at process exit. Thread creation failure
// raises std::system_error (resource unavailable, try again).
void start_raster_pool();

// Stops and joins the workers.
void stop_raster_pool();

// The pool's thread count N (the caller included); 1 until the pool starts.
int raster_thread_count();

// Runs task over rows first_row to last_row with the caller protocol: up to min(N, rows, max_participants) threads,
// or the calling thread alone (worker 0, every row in one call) when that is fewer than 2.
void run_raster_rows(std::int32_t first_row, std::int32_t last_row, int max_participants, RasterTask task,
                     void* context);

// decode_texture_rows over rows 0 to last_row on up to max_workers threads.
void parallel_for_rows(std::int32_t last_row, const TextureDecodeJob& job, int max_workers);

// The level decode rule: the level's rows decoded over the pool when it is large enough, else on this thread.
void decode_texture_level(const TextureDecodeJob& job);

// Commits every queued vertex-decode job in order, then rasterises the software draws deferred while a display list
// ran; afterwards every draw so far has reached the renderer and every pixel of the software draws is in guest
// memory. Called at the end of every list.
void ge_flush_pending_work();

} // namespace mox
