#pragma once

#include <atomic>
#include <cstdint>

namespace orvix {

// Waiting on the value of an atomic word: wait_while_equal blocks while word holds expected and may return early, so
// callers read the word again in a loop; wake_all_waiters releases every thread blocked on word. A store made before
// wake_all_waiters is never missed: a waiter either sees the new value or is woken. On Windows this is WaitOnAddress
// and WakeByAddressAll; on Linux a futex, which compares the low 32 bits of a 64-bit word once the whole word was seen
// equal: a store that changes only a 64-bit word's upper half may be slept through until the next wake.
void wait_while_equal(const std::atomic<std::int64_t>& word, std::int64_t expected);
void wake_all_waiters(std::atomic<std::int64_t>& word);
void wait_while_equal(const std::atomic<std::int32_t>& word, std::int32_t expected);
void wake_all_waiters(std::atomic<std::int32_t>& word);

} // namespace orvix
