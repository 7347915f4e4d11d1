#include "base/address_wait.h"
#include "base/steady_clock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Each wait runs on a thread of its own; one that has not returned after ten seconds fails the test, and is then
// released by a store that no comparison can miss.
template <class Word>
void expect_returns_at_once(Word value, Word expected, const char* what) {
    std::atomic<Word> word{value};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        orvix::wait_while_equal(word, expected);
        returned.store(true);
    });
    const std::int64_t deadline = orvix::steady_clock_now_ns() + 10'000'000'000;
    while (!returned.load() && orvix::steady_clock_now_ns() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(returned.load()) << what << ": the wait blocked although the word differs from the expected value";
    while (!returned.load()) {
        word.store(static_cast<Word>(~expected));
        orvix::wake_all_waiters(word);
        std::this_thread::yield();
    }
    waiter.join();
}

TEST(AddressWait, ReturnsAtOnceWhenTheWordDiffers) {
    expect_returns_at_once<std::int64_t>(5, 4, "64-bit word 5, expected 4");
    expect_returns_at_once<std::int64_t>(5, 0x100000005, "64-bit word 5, expected 0x100000005"); // all 64 bits count
    expect_returns_at_once<std::int32_t>(5, 4, "32-bit word 5, expected 4");
    expect_returns_at_once<std::int32_t>(-1, 0x7FFFFFFF, "32-bit word -1, expected 0x7FFFFFFF"); // all 32 bits count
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
