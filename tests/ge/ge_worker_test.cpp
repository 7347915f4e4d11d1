#include "ge/ge_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace mox {
namespace {

TEST(GeWorker, JobsRunInOrderOnTheWorkerThread) {
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i) {
        post_ge_job([&, i] {
            std::lock_guard<std::mutex> lock(m);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
    }
    wait_ge_idle();
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
    for (const auto& id : threads) {
        EXPECT_NE(id, std::this_thread::get_id());
        EXPECT_EQ(id, threads[0]);
    }
    stop_ge_worker();
}

TEST(GeWorker, WaitIdleWaitsForTheRunningJob) {
    std::atomic<bool> done{false};
    post_ge_job([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    });
    wait_ge_idle();
    EXPECT_TRUE(done);
    stop_ge_worker();
}

TEST(GeWorker, StopEmptiesTheQueueAndTheNextJobStartsTheWorkerAgain) {
    present_pending = 1;
    std::atomic<int> ran{0};
    post_ge_job([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++ran;
    });
    for (int i = 0; i < 10; ++i)
        post_ge_job([&] { ++ran; });
    stop_ge_worker();
    EXPECT_LT(ran.load(), 11); // queued jobs after the running one are dropped
    EXPECT_EQ(present_pending.load(), 0u);
    const int before = ran.load();
    post_ge_job([&] { ++ran; });
    wait_ge_idle();
    EXPECT_EQ(ran.load(), before + 1);
    stop_ge_worker();
    shutdown_ge_worker(); // nothing running: nothing to do
}

TEST(GeWorker, WaitIdleWithoutAWorkerReturnsAtOnce) {
    stop_ge_worker();
    const auto begin = std::chrono::steady_clock::now();
    wait_ge_idle();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(1));
}

} // namespace
} // namespace mox
