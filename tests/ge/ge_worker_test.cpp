// The GE worker: jobs in order on one thread, idle waits, stop and restart, list jobs counted for the finish
// callbacks, exceptions carried to the guest thread, and the inline mode. Also run under ThreadSanitizer.
#include "ge/ge_switches.h"
#include "ge/ge_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace mox {
namespace {

using namespace std::chrono_literals;

// Checks the worker's contract through its public calls: jobs are posted, held back with a Gate
// where timing matters, and then waited for or stopped. The worker is shared by the whole process,
// so the fixture stops it and restores the async switch after each test. An exception from a job
// is kept and comes out of a later post, wait or stop, so the order of those calls decides where
// it appears.
class GeWorker : public ::testing::Test {
protected:
    ~GeWorker() override {
        // Stopping can throw an exception kept from a job, and one leaving a destructor would end
        // the whole test program.
        try {
            stop_ge_worker();
        } catch (...) {
        }
        // The inline test turns this off, and later tests need the worker thread.
        ge_switches().async = true;
    }
};

// Holds a job until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(m_);
        // The predicate lets a wait that starts after open() return at once, and a gate once
        // opened stays open.
        cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard<std::mutex> lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST_F(GeWorker, JobsRunInOrderOnOneWorkerThread) {
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i) {
        // The index is captured by value because the job may run after the loop has moved on.
        post_ge_job([&, i] {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    wait_ge_idle();
    // Taken only after the idle wait; holding it during the wait would deadlock, since the jobs
    // need the same mutex.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads[0]);
    }
}

TEST_F(GeWorker, PostsWhileAJobRunsAndIdleWaits) {
    int counter = 0; // touched by jobs only, read after the idle wait
    Gate gate;
    post_ge_job([&] {
        gate.wait();
        ++counter;
    });
    for (int round = 0; round < 100; ++round) {
        post_ge_job([&] { ++counter; });
        if (round == 50) {
            gate.open();
        }
        // Waiting while the gate is shut would hang, so the waits start after round 50. At round
        // 59, 60 loop jobs and the gate job have run, which makes 61, or round + 2.
        if (round > 50 && round % 10 == 9) {
            wait_ge_idle();
            EXPECT_EQ(counter, round + 2);
        }
    }
    wait_ge_idle();
    EXPECT_EQ(counter, 101);
}

TEST_F(GeWorker, StopRunsEveryQueuedJobAndTheNextPostStartsANewThread) {
    present_pending = 1;
    std::atomic<int> ran{0};
    std::thread::id first, second;
    Gate gate;
    post_ge_job([&] {
        first = std::this_thread::get_id();
        gate.wait();
        ++ran;
    });
    post_ge_job([&] { ++ran; });
    post_ge_job([&] { ++ran; });
    // The stop below blocks until the queue is done, so another thread has to open the gate. The
    // short sleep makes it likely that the stop begins with jobs still queued.
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        gate.open();
    });
    stop_ge_worker();
    opener.join();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(present_pending.load(), 0u);

    post_ge_job([&] {
        second = std::this_thread::get_id();
        ++ran;
    });
    wait_ge_idle();
    EXPECT_EQ(ran.load(), 4);
    EXPECT_NE(first, second);
    stop_ge_worker();
    stop_ge_worker(); // nothing running: nothing to do
    shutdown_ge_worker();
}

TEST_F(GeWorker, StopAndRestartRepeatedly) {
    int counter = 0;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 5; ++i) {
            post_ge_job([&] { ++counter; });
        }
        // Even rounds stop an idle worker, odd rounds one that may still have jobs queued. Both
        // must reach the same count, for example 20 after round 3.
        if (round % 2 == 0) {
            wait_ge_idle();
        }
        stop_ge_worker();
        EXPECT_EQ(counter, 5 * (round + 1));
    }
}

TEST_F(GeWorker, WaitIdleWithoutAWorkerReturnsAtOnceAndAddsNoTime) {
    stop_ge_worker();
    const std::uint64_t before = ge_wait_time_ns.load();
    wait_ge_idle();
    EXPECT_EQ(ge_wait_time_ns.load(), before);
    post_ge_job([] {});
    wait_ge_idle();
    // Read after the first wait, which may have added time; only the second one must add nothing.
    const std::uint64_t idle = ge_wait_time_ns.load();
    wait_ge_idle(); // already idle: no time added
    EXPECT_EQ(ge_wait_time_ns.load(), idle);
}

TEST_F(GeWorker, AListJobsWaitCoversItsListsButNotAPresentBehindThem) {
    Gate list_gate, present_gate;
    std::atomic<int> lists_done{0};
    const std::uint64_t before = ge_list_jobs_posted();
    post_ge_list_job([&] {
        list_gate.wait();
        ++lists_done;
    });
    // The count just after the post serves as a ticket: waiting for it covers this list job and
    // the earlier ones.
    const std::uint64_t mine = ge_list_jobs_posted();
    EXPECT_EQ(mine, before + 1);
    post_ge_job([&] { present_gate.wait(); }); // a present behind the list
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        list_gate.open();
    });
    // The second gate is opened only further down, so a wait that also covered the present job
    // would never return.
    wait_ge_list_jobs(mine); // returns while the present job still waits
    EXPECT_EQ(lists_done.load(), 1);
    wait_ge_list_jobs(before); // long done
    present_gate.open();
    opener.join();
    wait_ge_idle();
    EXPECT_EQ(ge_list_jobs_posted(), mine);
}

TEST_F(GeWorker, AJobsExceptionIsThrownOnceByTheGuestThreadsNextWait) {
    std::atomic<int> ran{0};
    // Without the gate the first failure could be kept early, and one of the next posts would
    // throw it instead of the wait.
    Gate gate; // every job is queued before the first one fails
    post_ge_job([&] {
        gate.wait();
        throw std::runtime_error("first failure");
    });
    post_ge_job([] { throw std::runtime_error("second failure"); });
    post_ge_job([&] { ++ran; }); // the worker goes on with the queue
    gate.open();
    try {
        wait_ge_idle();
        ADD_FAILURE() << "wait_ge_idle did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first failure");
    }
    EXPECT_EQ(ran.load(), 1);
    EXPECT_NO_THROW(wait_ge_idle()); // thrown once; the second failure was not kept
}

TEST_F(GeWorker, AKeptExceptionIsThrownByTheNextPostOrStop) {
    std::atomic<bool> later_job_ran{false};
    Gate gate; // both jobs are queued before the first one fails
    post_ge_job([&] {
        gate.wait();
        throw std::runtime_error("list failed");
    });
    post_ge_job([&] { later_job_ran = true; });
    gate.open();
    // Spins on a flag because wait_ge_idle would itself throw and use up the exception. Jobs run
    // in order, so once the later job has run, the failure has been kept.
    while (!later_job_ran) {
        std::this_thread::yield();
    }
    try {
        post_ge_job([] { ADD_FAILURE() << "a post that throws queues nothing"; });
        ADD_FAILURE() << "post_ge_job did not throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "list failed");
    }

    // The previous exception was used up by the failed post, so this one is queued normally and
    // its own failure is left for the stop.
    post_ge_list_job([] { throw std::logic_error("at stop"); });
    EXPECT_THROW(stop_ge_worker(), std::logic_error);
    EXPECT_NO_THROW(stop_ge_worker());

    post_ge_list_job([] { throw std::runtime_error("before a callback"); });
    EXPECT_THROW(wait_ge_list_jobs(ge_list_jobs_posted()), std::runtime_error);
}

TEST_F(GeWorker, InlineModeRunsJobsOnTheCallingThread) {
    stop_ge_worker();
    ge_switches().async = false;
    std::thread::id ran_on;
    const std::uint64_t posted = ge_list_jobs_posted();
    // Runs inside the post, so ran_on can be read straight away. The count of posted list jobs
    // stays the same, and there is nothing to wait for.
    post_ge_list_job([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(ge_list_jobs_posted(), posted);
    wait_ge_list_jobs(posted);
    wait_ge_idle();
    // With no worker in between, the exception leaves the post itself instead of being kept for a
    // later call.
    EXPECT_THROW(post_ge_job([] { throw std::runtime_error("inline"); }), std::runtime_error);
}

} // namespace
} // namespace mox
