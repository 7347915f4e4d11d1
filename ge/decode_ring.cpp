#include "ge/decode_ring.h"

#include "base/address_wait.h"
#include "base/env_switch.h"
#include "platform/spin_pause.h"

#include <algorithm>
#include <chrono>

namespace mox {

namespace {

constexpr std::uint64_t slot_mask = decode_ring_slots - 1;

// A worker without work spins this many pauses, looking for a published job before each, and then sleeps for at
// most a millisecond at a time.
constexpr std::int64_t worker_spin_pauses = 2000;
constexpr std::chrono::milliseconds worker_sleep{1};

// The GE thread, waiting for the job it must commit next, spins at most the spin limit and then sleeps on the job's
// done word until its runner stores it.
constexpr std::int64_t committer_spin_pauses = 0x40000;

} // namespace

std::uint32_t parse_decode_threads(const std::optional<std::string>& value, unsigned hardware_threads) {
    if (value && !value->empty()) {
        const std::optional<std::uint64_t> n = orvix::parse_decimal(*value);
        return n ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*n, decode_max_workers)) : 0;
    }
    if (hardware_threads >= 12) {
        return 4;
    }
    if (hardware_threads >= 8) {
        return 3;
    }
    if (hardware_threads >= 6) {
        return 2;
    }
    return hardware_threads >= 4 ? 1 : 0;
}

DecodeRing::DecodeRing(RunStep run, CommitStep commit) : run_(std::move(run)), commit_(std::move(commit)) {}

DecodeRing::~DecodeRing() { stop(); }

void DecodeRing::start(std::uint32_t workers) {
    stop();
    published_.store(0, std::memory_order_relaxed);
    claimed_.store(0, std::memory_order_relaxed);
    sleepers_.store(0, std::memory_order_relaxed);
    committer_sleeping_.store(false, std::memory_order_relaxed);
    submitted_ = 0;
    committed_ = 0;
    last_framebuffer_ = 0;
    done_seq_ = std::make_unique<std::atomic<std::int64_t>[]>(decode_ring_slots);
    jobs_.clear();
    jobs_.reserve(decode_ring_slots);
    for (std::uint64_t i = 0; i < decode_ring_slots; ++i) {
        jobs_.push_back(std::make_unique<GeDecodeJob>());
    }
    stop_.store(false, std::memory_order_seq_cst);
    worker_count_ = std::min(workers, decode_max_workers);
}

void DecodeRing::start_workers() {
    workers_.reserve(worker_count_);
    try {
        while (workers_.size() < worker_count_) {
            workers_.emplace_back([this] { work(); });
        }
    } catch (...) {
        stop();
        throw;
    }
}

void DecodeRing::stop() {
    stop_.store(true, std::memory_order_seq_cst);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    for (std::thread& t : workers_) {
        t.join();
    }
    workers_.clear();
    worker_count_ = 0;
}

bool DecodeRing::done(std::uint64_t sequence) const {
    return done_seq_[sequence & slot_mask].load(std::memory_order_acquire) == static_cast<std::int64_t>(sequence + 1);
}

bool DecodeRing::claim_and_run() {
    std::uint64_t a = claimed_.load(std::memory_order_seq_cst);
    while (a < published_.load(std::memory_order_seq_cst)) {
        if (claimed_.compare_exchange_weak(a, a + 1, std::memory_order_seq_cst)) {
            std::atomic<std::int64_t>& done_word = done_seq_[a & slot_mask];
            GeDecodeJob& job = *jobs_[a & slot_mask];
            job.failed = !run_(job);
            // Sequentially consistent rather than only release, so that a committer that went to sleep on this word
            // is either seen here or sees the store.
            done_word.store(static_cast<std::int64_t>(a + 1), std::memory_order_seq_cst);
            if (committer_sleeping_.load(std::memory_order_seq_cst)) {
                orvix::wake_all_waiters(done_word);
            }
            return true;
        }
    }
    return false;
}

void DecodeRing::commit_next() {
    commit_(*jobs_[committed_ & slot_mask]);
    ++committed_;
}

void DecodeRing::wait_for_done(std::uint64_t sequence) {
    if (platform::spin_until([this, sequence] { return done(sequence); }, committer_spin_pauses)) {
        return;
    }
    // Nothing is claimable and only this thread publishes: the job is on a worker, which wakes this word.
    std::atomic<std::int64_t>& word = done_seq_[sequence & slot_mask];
    const auto target = static_cast<std::int64_t>(sequence + 1);
    committer_sleeping_.store(true, std::memory_order_seq_cst);
    for (std::int64_t v = word.load(std::memory_order_seq_cst); v != target; v = word.load(std::memory_order_seq_cst)) {
        orvix::wait_while_equal(word, v);
    }
    committer_sleeping_.store(false, std::memory_order_relaxed);
}

void DecodeRing::drain_completely() {
    while (committed_ != submitted_) {
        if (done(committed_)) {
            commit_next();
        } else if (!claim_and_run()) {
            wait_for_done(committed_);
        }
    }
}

GeDecodeJob& DecodeRing::acquire() {
    if (submitted_ - committed_ >= decode_ring_slots) {
        drain_completely();
    }
    return *jobs_[submitted_ & slot_mask];
}

void DecodeRing::publish(std::uint32_t framebuffer) {
    if (workers_.size() < worker_count_) {
        start_workers();
    }
    last_framebuffer_ = framebuffer;
    const std::uint64_t s = submitted_;
    submitted_ = s + 1;
    published_.store(s + 1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) != 0) {
        const std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
}

void DecodeRing::drain(bool help) {
    if (help) {
        drain_completely();
        return;
    }
    while (committed_ != submitted_ && done(committed_)) {
        commit_next();
    }
}

void DecodeRing::work() {
    const auto claimable = [this] {
        return claimed_.load(std::memory_order_seq_cst) < published_.load(std::memory_order_seq_cst);
    };
    // Spinning pays only right after a job or a wake-up, while more jobs may follow; a sleep that ran out with
    // nothing published goes straight back to sleep, so an idle pool costs a wake-up a millisecond and no spin.
    bool spin = true;
    while (!stop_.load(std::memory_order_seq_cst)) {
        if (claim_and_run()) {
            spin = true;
            continue;
        }
        if (spin && platform::spin_until(claimable, worker_spin_pauses)) {
            continue;
        }
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        bool woken = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!claimable() && !stop_.load(std::memory_order_seq_cst)) {
                woken = wake_.wait_for(lock, worker_sleep) == std::cv_status::no_timeout;
            }
        }
        sleepers_.fetch_sub(1, std::memory_order_seq_cst);
        spin = woken;
    }
}

} // namespace mox
