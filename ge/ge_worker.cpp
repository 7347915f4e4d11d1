/*
 * Runs posted jobs one at a time on a background thread, in the order they came, or on the caller
 * when the async switch is off. A post starts the thread when needed and queues the job; the
 * thread takes it, executes it without the lock, and then records its end under the lock. The
 * waits sleep until those records meet their condition. An exception from a job on the thread is
 * kept and thrown from a later post, wait or stop.
 */
#include "ge/ge_worker.h"

#include "base/steady_clock.h"
#include "ge/ge_switches.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace mox {

std::atomic<std::uint32_t> present_pending{0};
std::atomic<std::uint64_t> ge_wait_time_ns{0};

namespace {

struct QueuedJob {
    GeJob job;
    bool list = false;
};

// The one GE worker. The mutex guards everything below it; every push, every job end and the stop request wake all
// waiters of the one condition variable.
class GeWorker {
public:
    // Destroying a std::thread that is still joinable ends the process through std::terminate, so
    // the worker is joined first.
    ~GeWorker() {
        try {
            stop();
        } catch (...) {
            // the process is ending: a job's failure has nowhere to go
        }
    }

    void post(GeJob job, bool list) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A kept failure is thrown before the new job is queued, so that job is not run.
            rethrow_kept();
            if (!started_) {
                stop_ = false;
                started_ = true;
                // The new thread blocks on the mutex held here, so it first looks at the queue
                // after the job is in it.
                thread_ = std::thread([this] { run(); });
            }
            jobs_.push_back(QueuedJob{std::move(job), list});
            if (list) {
                list_jobs_posted_ += 1;
            }
        }
        changed_.notify_all();
    }

    void wait_idle() {
        std::unique_lock<std::mutex> lock(mutex_);
        // An empty queue is not enough: the last job is taken off before it runs, and busy_ covers
        // that time.
        if (started_ && (!jobs_.empty() || busy_)) {
            const std::int64_t begin = orvix::steady_clock_now_ns();
            changed_.wait(lock, [&] { return jobs_.empty() && !busy_; });
            ge_wait_time_ns.fetch_add(static_cast<std::uint64_t>(orvix::steady_clock_now_ns() - begin));
        }
        rethrow_kept();
    }

    std::uint64_t list_jobs_posted() {
        std::lock_guard<std::mutex> lock(mutex_);
        return list_jobs_posted_;
    }

    void wait_list_jobs(std::uint64_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Both list counts run on across a stop and a restart, so a number taken earlier stays
        // valid.
        if (list_jobs_done_ < count) {
            const std::int64_t begin = orvix::steady_clock_now_ns();
            changed_.wait(lock, [&] { return list_jobs_done_ >= count; });
            ge_wait_time_ns.fetch_add(static_cast<std::uint64_t>(orvix::steady_clock_now_ns() - begin));
        }
        rethrow_kept();
    }

    void stop() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!started_) {
                return;
            }
            stop_ = true;
            // Taken out under the lock but joined without it, as run needs the mutex to finish.
            thread = std::move(thread_);
        }
        changed_.notify_all();
        thread.join(); // from the worker itself this throws std::system_error
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
        started_ = false;
        jobs_.clear();
        present_pending.exchange(0);
        rethrow_kept();
    }

private:
    // The worker thread: runs queued jobs in order, and ends once a stop is requested and nothing is queued.
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !jobs_.empty() || stop_; });
            if (jobs_.empty()) {
                return;
            }
            QueuedJob job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
            lock.unlock();
            std::exception_ptr failure;
            try {
                job.job();
            } catch (...) {
                failure = std::current_exception();
            }
            job.job = nullptr; // the job's captures go while the lock is not held
            lock.lock();
            // A later failure is dropped while an earlier one has not been thrown yet.
            if (failure && !kept_) {
                kept_ = failure;
            }
            busy_ = false;
            if (job.list) {
                // Counted for a failed job too; otherwise a wait for it would never end.
                list_jobs_done_ += 1;
            }
            changed_.notify_all();
        }
    }

    // Under the lock: throws the kept exception once.
    void rethrow_kept() {
        if (kept_) {
            std::rethrow_exception(std::exchange(kept_, nullptr));
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    std::deque<QueuedJob> jobs_;
    bool busy_ = false;
    bool stop_ = false;
    bool started_ = false;
    std::uint64_t list_jobs_posted_ = 0;
    std::uint64_t list_jobs_done_ = 0;
    std::exception_ptr kept_;
};

GeWorker& worker() {
    static GeWorker w;
    return w;
}

} // namespace

void post_ge_job(GeJob job) {
    if (!ge_switches().async) {
        job();
        return;
    }
    worker().post(std::move(job), false);
}

void post_ge_list_job(GeJob job) {
    // Jobs run here are not counted as list jobs, and their exceptions go straight to the caller.
    if (!ge_switches().async) {
        job();
        return;
    }
    worker().post(std::move(job), true);
}

void wait_ge_idle() { worker().wait_idle(); }

std::uint64_t ge_list_jobs_posted() { return worker().list_jobs_posted(); }

void wait_ge_list_jobs(std::uint64_t count) { worker().wait_list_jobs(count); }

void stop_ge_worker() { worker().stop(); }

void shutdown_ge_worker() { stop_ge_worker(); }

} // namespace mox
