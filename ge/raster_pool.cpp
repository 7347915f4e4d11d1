#include "ge/raster_pool.h"

#include "base/address_wait.h"
#include "base/env_switch.h"
#include "base/steady_clock.h"
#include "platform/spin_pause.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

namespace mox {

namespace {

// A worker spins for the next job before it sleeps, so that the jobs of one list, which follow each other by
// microseconds, start without a wake-up: for at most this many pauses or the spin limit of the steady clock. It spins
// that long only while jobs come in runs, the last two each within the spin limit of the one before; otherwise it
// spins briefly and sleeps, so that a pool that works a little once a frame sleeps between frames.
constexpr std::int64_t spins_before_sleep = 0x40000;
constexpr std::int64_t brief_spins = 64;
constexpr int quick_jobs_for_spinning = 2;

// The generation counts jobs in its upper bits and carries the job's participant count in the low six, so that a
// worker learns both from one atomic read and never reads a job field that the next job may be writing.
constexpr std::int64_t generation_step = 64;
constexpr std::int64_t participants_mask = 63;

class RasterPool {
public:
    void start(int threads) {
        stop_ = false;
        thread_count_ = 1;
        workers_.reserve(static_cast<std::size_t>(threads));
        try {
            for (int i = 1; i < threads; ++i) {
                workers_.emplace_back([this, i] { work(i); });
            }
        } catch (...) {
            stop();
            throw;
        }
        thread_count_ = threads;
    }

    void stop() {
        stop_.store(true, std::memory_order_release);
        generation_.store((generation_.load() & ~participants_mask) + generation_step, std::memory_order_seq_cst);
        orvix::wake_all_waiters(generation_);
        for (std::thread& t : workers_) {
            t.join();
        }
        workers_.clear();
        thread_count_ = 1;
    }

    int thread_count() const { return thread_count_; }

    void run(std::int32_t first, std::int32_t last, int max_participants, RasterTask task, void* context) {
        const std::int64_t rows = static_cast<std::int64_t>(last) - first + 1;
        if (rows <= 0) {
            return;
        }
        const int participants = static_cast<int>(std::min<std::int64_t>({thread_count_, rows, max_participants}));
        if (participants < 2 || workers_.empty()) {
            task(context, 0, first, last);
            return;
        }
        const RasterJobLayout layout = raster_job_layout(static_cast<std::int32_t>(rows), participants);
        task_ = task;
        context_ = context;
        base_row_ = first;
        layout_ = layout;
        next_chunk_.store(0, std::memory_order_release);
        pending_.store(participants - 1, std::memory_order_release);
        generation_.store((generation_.load(std::memory_order_relaxed) & ~participants_mask) + generation_step +
                              participants,
                          std::memory_order_seq_cst);
        const bool woke = sleepers_.load(std::memory_order_seq_cst) != 0;
        if (woke) {
            orvix::wake_all_waiters(generation_);
        }
        claim_chunks(0);
        wait_for_workers(woke ? brief_spins : spins_before_sleep);
        task_ = nullptr;
        context_ = nullptr;
    }

private:
    // Spins until every participant has finished the job, for at most spins pauses or the spin limit, then sleeps on
    // pending. A worker that was woken for the job may take long to run again, so the caller then spins only briefly.
    void wait_for_workers(std::int64_t spins) {
        const auto finished = [this] { return pending_.load(std::memory_order_acquire) == 0; };
        if (platform::spin_until(finished, spins)) {
            return;
        }
        caller_sleeping_.store(true, std::memory_order_seq_cst);
        for (std::int32_t p = pending_.load(std::memory_order_seq_cst); p != 0;
             p = pending_.load(std::memory_order_seq_cst)) {
            orvix::wait_while_equal(pending_, p);
        }
        caller_sleeping_.store(false, std::memory_order_relaxed);
    }

    void claim_chunks(int worker) noexcept { // a task that throws ends the process
        for (std::int32_t k = next_chunk_.fetch_add(1, std::memory_order_acq_rel); k < layout_.chunks;
             k = next_chunk_.fetch_add(1, std::memory_order_acq_rel)) {
            const std::int32_t size = layout_.rows_per_chunk + (k < layout_.remainder ? 1 : 0);
            if (size == 0) {
                continue;
            }
            const std::int32_t first = base_row_ + raster_chunk_start(layout_, k);
            task_(context_, worker, first, first + size - 1);
        }
    }

    void work(int index) {
        std::int64_t seen = 0;
        int quick_jobs = quick_jobs_for_spinning; // jobs in a row that came within the spin limit
        for (;;) {
            const auto published = [this, seen] {
                return generation_.load(std::memory_order_acquire) != seen || stop_.load(std::memory_order_acquire);
            };
            const std::int64_t idle_from = orvix::steady_clock_now_ns();
            const std::int64_t spins = quick_jobs >= quick_jobs_for_spinning ? spins_before_sleep : brief_spins;
            bool quick = true;
            if (!platform::spin_until(published, spins)) {
                do {
                    sleepers_.fetch_add(1, std::memory_order_seq_cst);
                    orvix::wait_while_equal(generation_, seen);
                    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
                } while (!published());
                quick = orvix::steady_clock_now_ns() - idle_from <= platform::spin_limit_ns;
            }
            quick_jobs = quick ? std::min(quick_jobs + 1, quick_jobs_for_spinning) : 0;
            if (stop_.load(std::memory_order_acquire)) {
                return;
            }
            seen = generation_.load(std::memory_order_acquire);
            if (index >= (seen & participants_mask)) {
                continue;
            }
            claim_chunks(index);
            if (pending_.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
                caller_sleeping_.load(std::memory_order_seq_cst)) {
                orvix::wake_all_waiters(pending_);
            }
        }
    }

    std::vector<std::thread> workers_;
    RasterTask task_ = nullptr;
    void* context_ = nullptr;
    std::atomic<std::int32_t> next_chunk_{0};
    std::atomic<std::int32_t> pending_{0};
    std::atomic<std::int32_t> sleepers_{0};
    std::atomic<bool> caller_sleeping_{false}; // the caller waits on pending
    RasterJobLayout layout_;
    std::int32_t base_row_ = 0;
    std::atomic<std::int64_t> generation_{0};
    std::atomic<bool> stop_{false};
    int thread_count_ = 1;
};

RasterPool& pool() {
    static RasterPool p;
    return p;
}

void decode_rows_task(void* context, int, std::int32_t first, std::int32_t last) {
    decode_texture_rows(*static_cast<const TextureDecodeJob*>(context), first, last);
}

} // namespace

RasterJobLayout raster_job_layout(std::int32_t rows, std::int32_t participants) {
    RasterJobLayout layout;
    layout.chunks = std::min(4 * participants, rows);
    if (layout.chunks > 0) {
        layout.rows_per_chunk = rows / layout.chunks;
        layout.remainder = rows % layout.chunks;
    }
    return layout;
}

int parse_raster_threads(const std::optional<std::string>& value, unsigned hardware_threads) {
    if (value && value->size() <= 2) {
        const std::optional<std::uint64_t> n = orvix::parse_decimal(*value);
        if (n && *n >= 1 && *n <= static_cast<std::uint64_t>(raster_max_threads)) {
            return static_cast<int>(*n);
        }
    }
    return static_cast<int>(std::min(std::max(hardware_threads, 1u), 8u));
}

void start_raster_pool() {
    static const bool started = [] {
        pool().start(
            parse_raster_threads(orvix::env_value("ORVIX_RASTER_THREADS"), std::thread::hardware_concurrency()));
        std::atexit(stop_raster_pool);
        return true;
    }();
    (void)started;
}

void stop_raster_pool() { pool().stop(); }

int raster_thread_count() { return pool().thread_count(); }

void run_raster_rows(std::int32_t first_row, std::int32_t last_row, int max_participants, RasterTask task,
                     void* context) {
    pool().run(first_row, last_row, max_participants, task, context);
}

void parallel_for_rows(std::int32_t last_row, const TextureDecodeJob& job, int max_workers) {
    run_raster_rows(0, last_row, max_workers, decode_rows_task, const_cast<TextureDecodeJob*>(&job));
}

void decode_texture_level(const TextureDecodeJob& job) {
    const bool on = texture_decode_parallel_setting();
    start_raster_pool();
    const std::int64_t height = job.level.height;
    const std::int64_t n = std::int64_t{job.level.width} * std::max<std::int64_t>(height, 0);
    const std::int64_t threshold = job.clut4_fast_path ? 0x8000 : 0x4000;
    const std::int64_t per_worker = job.clut4_fast_path ? 8192 : 4096;
    const int threads = raster_thread_count();
    if (on && height >= 2 && threads >= 2 && n >= threshold) {
        const int workers = static_cast<int>(
            std::max<std::int64_t>(2, std::min<std::int64_t>(threads, (n + per_worker - 1) / per_worker)));
        parallel_for_rows(static_cast<std::int32_t>(height - 1), job, workers);
    } else if (height > 0) {
        decode_texture_rows(job, 0, static_cast<std::int32_t>(height - 1));
    }
}

} // namespace mox
