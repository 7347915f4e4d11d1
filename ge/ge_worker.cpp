#include "ge/ge_worker.h"

#include "base/env_switch.h"
#include "base/steady_clock.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace mox {

std::atomic<std::uint32_t> present_pending{0};
std::atomic<std::uint64_t> ge_wait_time_ns{0};

namespace {

struct GeWorker {
    std::mutex mutex;
    std::condition_variable wake; // the worker waits for jobs or the stop flag
    std::condition_variable idle; // wait_ge_idle waits for an empty queue and an idle worker
    std::thread thread;
    std::deque<GeJob> jobs;
    bool busy = false;
    bool stop = false;
    bool started = false;
};

GeWorker& worker() {
    static GeWorker w;
    return w;
}

bool ge_async() {
    static const bool async = orvix::env_on_unless_zero("MOX_GE_ASYNC");
    return async;
}

void worker_loop() {
    GeWorker& w = worker();
    std::unique_lock<std::mutex> lock(w.mutex);
    for (;;) {
        w.wake.wait(lock, [&] { return w.stop || !w.jobs.empty(); });
        if (w.stop) {
            break;
        }
        GeJob job = std::move(w.jobs.front());
        w.jobs.pop_front();
        w.busy = true;
        lock.unlock();
        job();
        lock.lock();
        w.busy = false;
        if (w.jobs.empty()) {
            w.idle.notify_all();
        }
    }
    w.busy = false;
    w.idle.notify_all();
}

} // namespace

void post_ge_job(GeJob job) {
    if (!ge_async()) {
        job();
        return;
    }
    GeWorker& w = worker();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.started) {
            w.started = true;
            w.thread = std::thread(worker_loop);
        }
        w.jobs.push_back(std::move(job));
    }
    w.wake.notify_one();
}

void wait_ge_idle() {
    GeWorker& w = worker();
    const std::int64_t begin = orvix::steady_clock_now_ns();
    {
        std::unique_lock<std::mutex> lock(w.mutex);
        if (!w.started) {
            return;
        }
        w.idle.wait(lock, [&] { return w.jobs.empty() && !w.busy; });
    }
    ge_wait_time_ns.fetch_add(static_cast<std::uint64_t>(orvix::steady_clock_now_ns() - begin));
}

void stop_ge_worker() {
    GeWorker& w = worker();
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        if (!w.started) {
            return;
        }
        w.stop = true;
        thread = std::move(w.thread);
    }
    w.wake.notify_all();
    if (thread.joinable()) {
        thread.join(); // from the worker itself this throws std::system_error
    }
    std::lock_guard<std::mutex> lock(w.mutex);
    w.stop = false;
    w.started = false;
    w.jobs.clear();
    present_pending.store(0);
}

void shutdown_ge_worker() { stop_ge_worker(); }

} // namespace mox
