#pragma once

#include "base/steady_clock.h"

#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#endif

namespace mox::platform {

// One pause instruction inside a spin-wait: kinder to the other hardware thread and to power.
inline void spin_pause() {
#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
    _mm_pause();
#endif
}

// The longest a thread spins while it waits for another; past it, the waiter sleeps.
inline constexpr std::int64_t spin_limit_ns = 1'000'000;

// Spins with a pause between tests until done() holds, for at most max_pauses pauses or max_ns of the steady clock,
// whichever ends first. The clock is read every 64 pauses only, and not at all for a wait shorter than that. Returns
// whether done() held.
template <class Done>
bool spin_until(Done done, std::int64_t max_pauses, std::int64_t max_ns = spin_limit_ns) {
    constexpr std::int64_t pauses_per_clock_read = 64;
    std::int64_t start = 0;
    for (std::int64_t n = 0;; ++n) {
        if (done()) {
            return true;
        }
        if (n >= max_pauses) {
            return false;
        }
        if (n % pauses_per_clock_read == 0 && n != 0) {
            const std::int64_t now = orvix::steady_clock_now_ns();
            if (n == pauses_per_clock_read) {
                start = now;
            } else if (now - start >= max_ns) {
                return done();
            }
        }
        spin_pause();
    }
}

} // namespace mox::platform
