// The vertex-decode ring with test run and commit steps: commit order under random decode times with 0 to 8
// workers, failed jobs, a full ring, jobs finishing out of order, stopping sleeping workers; and the worker count
// switch.
#include "ge/decode_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace mox::test {
namespace {

using namespace std::chrono_literals;

// Waits for cond, polling; false after a minute (a hang, not a slow machine).
template <class Cond>
bool eventually(Cond cond) {
    // The condition is tried before the clock is read, so one that already holds returns at once
    // without a sleep. It runs again on every poll and may have side effects: the out-of-order
    // test drains the ring inside it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// A ring whose jobs carry an id in prim_count. Running a job counts it, waits its delay, writes its id into the
// staged vertices and fails when fails(id); committing records what the GE thread sees of the job.
class RingHarness {
public:
    // Ids index runs_, delays_us_ and finished without a range check, so a test must keep them
    // below 2048; the largest here is 1499.
    static constexpr std::uint32_t max_jobs = 2048;

    // A copy of the job's fields taken at commit time, because the slot is filled again by a later
    // submit. A staged_x of -1 means no staged vertex, which keeps it apart from job 0.
    struct Commit {
        std::uint32_t id = 0;
        bool failed = false;
        std::string error;
        float staged_x = -1;
    };

    // The counters get their full size here: a vector of atomics cannot grow later, since atomics
    // can be neither copied nor moved.
    RingHarness() : runs_(max_jobs), delays_us_(max_jobs, 0) {}

    // Random decode times: a quarter of the jobs take up to 300 microseconds.
    void random_delays(std::uint32_t seed) {
        std::mt19937 random(seed);
        for (std::uint32_t& d : delays_us_) {
            d = random() % 4 == 0 ? random() % 300 : 0;
        }
    }

    // Slots are reused, so the results of the slot's previous job are cleared first. Everything is
    // written before publish, because from then on a worker may be running the job.
    void submit(std::uint32_t id, std::uint32_t framebuffer = 0x44000) {
        GeDecodeJob& job = ring.acquire();
        job.prim_count = id;
        job.failed = false;
        job.error.clear();
        job.staged.clear();
        ring.publish(framebuffer);
    }

    int runs(std::uint32_t id) const { return runs_[id].load(); }

    std::function<bool(std::uint32_t)> fails = [](std::uint32_t) { return false; };
    std::function<void(std::uint32_t)> before_run = [](std::uint32_t) {};
    // A plain vector without a lock: it relies on the commit step running on the thread that calls
    // acquire and drain, which is also the thread that reads it.
    std::vector<Commit> commits;
    // Set at the end of run, after the results are written but before the ring can mark the job
    // done, so true here does not yet mean that the job can be committed.
    std::unique_ptr<std::atomic<bool>[]> finished = std::make_unique<std::atomic<bool>[]>(max_jobs);

    // Both callbacks hold this, so the harness must stay at its address. A false return from run
    // is what commit later sees as job.failed; run never sets that field itself.
    DecodeRing ring{[this](GeDecodeJob& job) { return run(job); }, [this](GeDecodeJob& job) { commit(job); }};

private:
    bool run(GeDecodeJob& job) {
        const std::uint32_t id = job.prim_count;
        runs_[id].fetch_add(1);
        before_run(id);
        if (delays_us_[id] != 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(delays_us_[id]));
        }
        GpuVertex v;
        v.x = static_cast<float>(id);
        job.staged.assign(1, v);
        const bool ok = !fails(id);
        if (!ok) {
            job.error = "job " + std::to_string(id) + " failed";
        }
        finished[id].store(true);
        return ok;
    }

    void commit(GeDecodeJob& job) {
        commits.push_back({job.prim_count, job.failed, job.error, job.staged.empty() ? -1.0f : job.staged[0].x});
    }

    std::vector<std::atomic<int>> runs_;
    std::vector<std::uint32_t> delays_us_;
};

// The asserts leave only this helper, and the calling test goes on. The size is checked first so
// that the indexing below stays in range.
void expect_commits_in_order(const RingHarness& h, std::uint32_t count) {
    ASSERT_EQ(h.commits.size(), count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(h.commits[i].id, i) << "commit " << i;
        ASSERT_EQ(h.commits[i].staged_x, static_cast<float>(i)) << "the job's results reach the commit";
        ASSERT_EQ(h.runs(i), 1) << "job " << i << " runs once";
    }
}

class DecodeRingWorkers : public testing::TestWithParam<std::uint32_t> {};

// With 0 workers nothing runs in the background, so the thread that drains or acquires has to run
// the jobs itself.
INSTANTIATE_TEST_SUITE_P(DecodeRing, DecodeRingWorkers, testing::Values(0u, 1u, 4u, 8u),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             return std::to_string(info.param) + "_workers";
                         });

TEST_P(DecodeRingWorkers, CommitsInSubmissionOrderAndSkipsNothingAfterAFailure) {
    RingHarness h;
    h.random_delays(GetParam() + 1);
    h.fails = [](std::uint32_t id) { return id % 7 == 3; };
    h.ring.start(GetParam());
    EXPECT_EQ(h.ring.workers(), GetParam());
    EXPECT_FALSE(h.ring.pending());
    constexpr std::uint32_t jobs = 1500; // the ring wraps almost three times
    for (std::uint32_t id = 0; id < jobs; ++id) {
        // The address moves on by 0x10 every 100 jobs: job 250 is published with 0x44020.
        h.submit(id, 0x44000 + (id / 100) * 0x10);
        EXPECT_TRUE(h.ring.pending());
        EXPECT_EQ(h.ring.last_framebuffer(), 0x44000 + (id / 100) * 0x10);
        // Commits whatever is done at the front without waiting. How many that is depends on
        // timing, so the commits are only checked after the waiting drain below.
        h.ring.drain(false);
    }
    h.ring.drain(true);
    EXPECT_FALSE(h.ring.pending());
    expect_commits_in_order(h, jobs);
    for (const RingHarness::Commit& c : h.commits) {
        EXPECT_EQ(c.failed, c.id % 7 == 3) << c.id;
        // An empty error also shows that a slot which held a failed job earlier carries nothing
        // over into its next job.
        EXPECT_EQ(c.error, c.failed ? "job " + std::to_string(c.id) + " failed" : "") << c.id;
    }
    EXPECT_EQ(h.ring.last_framebuffer(), 0x44000 + 14 * 0x10) << "kept after the drain";
}

TEST_P(DecodeRingWorkers, TheAcquireAfter512PendingJobsCommitsThemAllInOrder) {
    RingHarness h;
    h.random_delays(GetParam() + 100);
    h.ring.start(GetParam());
    for (std::uint32_t id = 0; id < 512; ++id) {
        h.submit(id);
    }
    EXPECT_TRUE(h.commits.empty()) << "publishing commits nothing";
    // No slot is free here, so acquire has to wait for and commit all 512 jobs, not just the
    // oldest one.
    GeDecodeJob& job = h.ring.acquire();
    expect_commits_in_order(h, 512);
    EXPECT_FALSE(h.ring.pending());
    // The slot is already acquired, so it is filled by hand; submit would acquire a second time.
    job.prim_count = 512;
    h.ring.publish(0x44000);
    for (std::uint32_t id = 513; id < 600; ++id) {
        h.submit(id);
    }
    h.ring.drain(true);
    expect_commits_in_order(h, 600);
}

TEST(DecodeRing, AJobDoneBeforeTheOneAheadOfItWaitsInItsSlot) {
    RingHarness h;
    std::atomic<bool> release{false};
    h.before_run = [&](std::uint32_t id) {
        if (id == 4) {
            while (!release.load()) {
                std::this_thread::sleep_for(100us);
            }
            // Long enough that the committer waiting for this job goes to sleep on it.
            std::this_thread::sleep_for(20ms);
        }
    };
    h.ring.start(4);
    for (std::uint32_t id = 0; id < 6; ++id) {
        h.submit(id);
    }
    // Job 4 holds one of the four workers, which leaves the others free to finish job 5. Jobs 0 to
    // 3 are committed by the drain inside the condition.
    ASSERT_TRUE(eventually([&] {
        h.ring.drain(false);
        return h.commits.size() == 4 && h.finished[5].load();
    }));
    std::this_thread::sleep_for(5ms); // job 5's done mark follows its run step
    h.ring.drain(false);
    EXPECT_EQ(h.commits.size(), 4u) << "job 5 is done but job 4 is not";
    EXPECT_TRUE(h.ring.pending());
    // This must come before the waiting drain: only this thread releases job 4, so the other order
    // would hang.
    release.store(true);
    h.ring.drain(true);
    expect_commits_in_order(h, 6);
}

TEST(DecodeRing, StopWakesSleepingWorkersAndTheRingStillDrains) {
    RingHarness h;
    h.ring.start(8);
    h.submit(0);
    h.ring.drain(true);
    std::this_thread::sleep_for(20ms); // the workers have spun out and sleep
    h.ring.stop();
    EXPECT_EQ(h.ring.workers(), 0u);
    for (std::uint32_t id = 1; id < 10; ++id) {
        h.submit(id);
    }
    h.ring.drain(false);
    EXPECT_EQ(h.commits.size(), 1u) << "no worker runs jobs after the stop";
    h.ring.drain(true);
    expect_commits_in_order(h, 10);
}

TEST(DecodeRing, StartsAgainFromAnEmptyRing) {
    RingHarness h;
    h.ring.start(2);
    h.submit(0);
    h.ring.drain(true);
    // Starting again also resets the last framebuffer, which a drain alone keeps.
    h.ring.start(20);
    EXPECT_EQ(h.ring.workers(), 8u) << "at most 8 workers";
    EXPECT_FALSE(h.ring.pending());
    EXPECT_EQ(h.ring.last_framebuffer(), 0u);
    // Only the commit list is cleared, not the run counts, so job 0 ends with two runs.
    h.commits.clear();
    h.submit(0);
    h.ring.drain(true);
    ASSERT_EQ(h.commits.size(), 1u);
    EXPECT_EQ(h.runs(0), 2);
}

TEST(DecodeRing, WorkerCountSwitch) {
    struct Case {
        std::optional<std::string> value;
        unsigned hardware;
        std::uint32_t expected;
    };
    // A value made up wholly of digits is taken whatever the hardware, capped at 8 even when it
    // overflows; other text gives 0. Unset or empty, the count steps with the hardware threads: 4
    // from 12, 3 from 8, 2 from 6, 1 from 4, else 0.
    const Case cases[] = {
        {"20", 16, 8},          {"8", 2, 8},     {"3", 2, 3},     {"0", 16, 0},      {"abc", 16, 0},
        {"4x", 16, 0},          {" 2", 16, 0},   {"-1", 16, 0},   {"007", 16, 7},    {"99999999999999999999", 1, 8},
        {std::nullopt, 16, 4},  {"", 12, 4},     {"", 11, 3},     {"", 8, 3},        {"", 7, 2},
        {"", 6, 2},             {"", 5, 1},      {"", 4, 1},      {"", 3, 0},        {std::nullopt, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_decode_threads(c.value, c.hardware), c.expected)
            << c.value.value_or("(unset)") << " on " << c.hardware << " hardware threads";
    }
}

} // namespace
} // namespace mox::test
