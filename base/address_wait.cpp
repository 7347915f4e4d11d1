#include "base/address_wait.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace orvix {

#ifdef _WIN32
// The atomics must be the plain words that WaitOnAddress compares.
static_assert(std::atomic<std::int64_t>::is_always_lock_free && sizeof(std::atomic<std::int64_t>) == 8);
static_assert(std::atomic<std::int32_t>::is_always_lock_free && sizeof(std::atomic<std::int32_t>) == 4);

void wait_while_equal(const std::atomic<std::int64_t>& word, std::int64_t expected) {
    // The library's own atomic wait cannot be used here: without a futex it checks the value outside the lock that
    // its notify does not take, and a wake-up between the two is lost.
    WaitOnAddress(const_cast<std::atomic<std::int64_t>*>(&word), &expected, sizeof expected, INFINITE);
}

void wake_all_waiters(std::atomic<std::int64_t>& word) { WakeByAddressAll(&word); }

void wait_while_equal(const std::atomic<std::int32_t>& word, std::int32_t expected) {
    WaitOnAddress(const_cast<std::atomic<std::int32_t>*>(&word), &expected, sizeof expected, INFINITE);
}

void wake_all_waiters(std::atomic<std::int32_t>& word) { WakeByAddressAll(&word); }
#else
void wait_while_equal(const std::atomic<std::int64_t>& word, std::int64_t expected) {
    word.wait(expected, std::memory_order_seq_cst);
}

void wake_all_waiters(std::atomic<std::int64_t>& word) { word.notify_all(); }

void wait_while_equal(const std::atomic<std::int32_t>& word, std::int32_t expected) {
    word.wait(expected, std::memory_order_seq_cst);
}

void wake_all_waiters(std::atomic<std::int32_t>& word) { word.notify_all(); }
#endif

} // namespace orvix
