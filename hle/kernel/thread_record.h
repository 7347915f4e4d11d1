#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>
#include <string>

namespace mox {

enum class ThreadState : std::uint32_t {
    Dormant = 0, // created, not started
    Ready = 1,   // runnable; queued unless suspended
    Running = 2, // the current thread
    Waiting = 3, // sleeping, or blocked on a semaphore, an event flag or another thread's end
    Delayed = 4, // sleeping until wake_us
    Exited = 5,  // ended; the record stays until deleted
    Parked = 6,  // parked by the read hand-off until it readies the thread
};

// One guest thread. While the thread runs, context is stale: the live context of the Runtime holds its registers.
struct ThreadRecord {
    std::string name;
    std::uint32_t entry = 0;
    std::uint32_t priority = 0; // smaller is more urgent; compared unsigned
    std::uint32_t stack_size = 0;
    std::uint32_t attr = 0;
    std::uint32_t stack_top = 0; // one past the highest stack byte
    std::uint32_t stack_bottom = 0;
    std::uint32_t initial_sp = 0;
    ThreadState state = ThreadState::Dormant;
    std::int32_t exit_status = 0;
    std::uint8_t suspended = 0;
    orvix::AllegrexContext context{};
    std::int32_t wakeup_count = 0;
    std::uint64_t wake_us = 0;        // Delayed: the time_us at which the thread becomes ready
    std::uint64_t delay_sequence = 0; // orders threads delayed to the same wake time
};

// A runnable thread and the registers it resumes with.
struct ReadyEntry {
    std::uint32_t uid = 0;
    orvix::AllegrexContext context{};
    std::uint64_t sequence = 0;
};

// A thread blocked on a semaphore, an event flag or another thread's end. context has pc at the caller's return
// address and v0 preset to the result of a normal release.
struct WaitEntry {
    std::uint32_t uid = 0;
    orvix::AllegrexContext context{};
    std::uint32_t request = 0;        // semaphore count or event-flag bits
    std::uint32_t mode = 0;           // event-flag wait mode
    std::uint32_t result_address = 0; // receives the event-flag pattern (0: none)
};

// A released stack range [start, end).
struct FreeStackBlock {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};

} // namespace mox
