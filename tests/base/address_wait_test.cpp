#include "base/address_wait.h"
#include "base/steady_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(AddressWait, ReturnsAtOnceWhenTheWordDiffers) {
    std::atomic<std::int64_t> word{5};
    orvix::wait_while_equal(word, 4);
    orvix::wait_while_equal(word, 0x100000005); // the whole 64-bit word is compared
}

// Waiters go back to sleep the moment they have seen a change, so every store and wake lands in the window between a
// waiter's check and its sleep. A lost wake-up leaves a waiter asleep: the round times out and the test fails
// (stragglers are then woken again until they leave, so the test itself never hangs).
TEST(AddressWait, NoWakeUpIsLostAcrossManyRounds) {
    constexpr int waiters = 4;
    constexpr std::int64_t rounds = 20000;
    std::atomic<std::int64_t> word{0};
    std::atomic<int> acknowledged{0};
    std::atomic<bool> abandon{false};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i) {
        threads.emplace_back([&] {
            std::int64_t seen = 0;
            while (seen < rounds && !abandon.load()) {
                while (word.load() == seen && !abandon.load()) {
                    orvix::wait_while_equal(word, seen);
                }
                seen = word.load();
                acknowledged.fetch_add(1);
            }
            finished.fetch_add(1);
        });
    }
    std::int64_t lost_in_round = 0;
    for (std::int64_t r = 1; r <= rounds && lost_in_round == 0; ++r) {
        word.store(r);
        orvix::wake_all_waiters(word);
        const std::int64_t deadline = orvix::steady_clock_now_ns() + 10'000'000'000;
        while (acknowledged.load() < waiters * r) {
            if (orvix::steady_clock_now_ns() > deadline) {
                lost_in_round = r;
                break;
            }
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(lost_in_round, 0) << "a waiter slept through the wake-up of this round";
    abandon.store(true);
    while (finished.load() < waiters) {
        word.fetch_add(1);
        orvix::wake_all_waiters(word);
        std::this_thread::yield();
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

} // namespace
