#pragma once

#include "hle/kernel/kernel_errors.h"
#include "runtime/allegrex_context.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvix {
class Runtime;
}

namespace mox {

struct ReadyEntry;

// The cooperative guest thread scheduler. Exactly one guest thread is current; its registers are the live context,
// every other thread exists as a saved context in the kernel tables. Main thread only.

// Position of the best ready entry (smallest priority, unsigned; FIFO among equals), or ready_queue.end().
std::vector<ReadyEntry>::iterator select_best_ready_thread();

// The priority an entry is selected by: its thread's, or 0xFFFFFFFF when the thread is gone.
std::uint32_t ready_entry_priority(const ReadyEntry& entry);

// Makes uid runnable with the given registers. A suspended thread becomes Ready but stays unqueued.
void make_thread_ready(std::uint32_t uid, const orvix::AllegrexContext& resume);

// Readies every Delayed thread whose wake time has come, by wake time, then delay order, then uid.
void wake_due_threads();

// Loads the best ready thread into live. False: no thread can run now or later (live is left as it was).
bool switch_to_next_thread(orvix::AllegrexContext& live);

// After a handler readied threads and set its v0: a strictly better ready thread takes over and the caller is
// queued to resume at its return address.
void preempt_if_needed(orvix::AllegrexContext& live);

// The caller sleeps us microseconds of guest time, then resumes at ra with v0 = result.
void delay_current_thread(orvix::Runtime& rt, orvix::AllegrexContext& live, std::uint32_t us, std::uint32_t result);

// The registers a blocking handler's caller resumes with: the live ones, with pc at the return address and v0 preset
// to result.
orvix::AllegrexContext caller_resume_context(const orvix::AllegrexContext& live, std::uint32_t result);

// The caller, which has appended its WaitEntry to a waiter list, waits with saved as its resume registers. what
// names the wait in the deadlock message.
void block_current_thread(orvix::Runtime& rt, orvix::AllegrexContext& live, const orvix::AllegrexContext& saved,
                          std::string_view what);

// Ends the current thread and switches away; when nothing can run the run ends ("All PSP threads completed").
void exit_current_thread(orvix::Runtime& rt, orvix::AllegrexContext& live);

// Releases every thread waiting for the end of uid with v0 = result.
void wake_thread_end_waiters(std::uint32_t uid, std::int32_t result);

// Charges the host time since the previous call to the current thread (ORVIX_REALTIME_SPEED_DIAG only).
void account_realtime_speed();

// MOX_REARM_US, read once (default 5000).
std::uint64_t rearm_period_us();

// One "[hang]" line while hang_line_count is between 1 and 599.
void log_hang_line(std::string_view text);

// log_hang_line would write: callers build their text only then.
bool hang_lines_open();

// Scheduler state that install_profile does not reset.
extern std::uint64_t last_rearm_us;
extern std::int64_t last_speed_sample_ns;
extern std::uint32_t hang_line_count;

// Stop reasons of the scheduler.
inline constexpr const char* stop_all_threads_completed = "All PSP threads completed";
inline constexpr const char* stop_deadlock_delaying = "PSP scheduler deadlock while delaying thread";
inline constexpr const char* stop_deadlock_waiting_prefix = "PSP scheduler deadlock while waiting for ";

// Error code of a delay without a current thread.
inline constexpr std::uint32_t error_no_current_thread = error_unknown_thread;

} // namespace mox
