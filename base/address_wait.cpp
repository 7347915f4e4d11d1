#include "base/address_wait.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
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
// The futex itself: the library's atomic wait would first spin and yield the processor several times, which on a
// loaded machine costs a context switch each, and its notify takes a lock. A futex compares 32 bits: those at the
// word's address, the low half of a 64-bit word on this little-endian host.
static_assert(sizeof(std::atomic<std::int64_t>) == 8 && sizeof(std::atomic<std::int32_t>) == 4);

namespace {

void futex_wait(const void* word, std::uint32_t expected) {
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake_all(const void* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0); }

} // namespace

void wait_while_equal(const std::atomic<std::int64_t>& word, std::int64_t expected) {
    if (word.load(std::memory_order_seq_cst) == expected) {
        futex_wait(&word, static_cast<std::uint32_t>(expected));
    }
}

void wake_all_waiters(std::atomic<std::int64_t>& word) { futex_wake_all(&word); }

void wait_while_equal(const std::atomic<std::int32_t>& word, std::int32_t expected) {
    futex_wait(&word, static_cast<std::uint32_t>(expected));
}

void wake_all_waiters(std::atomic<std::int32_t>& word) { futex_wake_all(&word); }
#endif

} // namespace orvix
