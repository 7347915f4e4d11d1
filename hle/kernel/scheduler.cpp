/*
 * Switches between guest threads by copying whole register sets. A thread that gives way leaves
 * its registers in its thread record or in a ready entry, and switch_to_next_thread copies the
 * best entry's registers over the live context. Sleeping threads have no queue of their own: they
 * are found by scanning the records against the guest clock, which jumps forward when nothing is
 * ready. A caller must therefore save the outgoing registers before it switches, and afterwards
 * the live context belongs to whichever thread was picked. When no thread can be picked, the
 * functions that block, delay or exit stop the runtime with a reason text.
 */
#include "hle/kernel/scheduler.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "base/steady_clock.h"
#include "ge/realtime_speed_counters.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/wall_clock.h"
#include "runtime/current_thread.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mox {

using orvix::AllegrexContext;
namespace reg = orvix::reg;

// Guest time of the last pulse period's start. The comparison with the clock is an unsigned
// subtraction, so a clock restarted below this value wraps to a huge difference and counts as a
// period passed.
std::uint64_t last_rearm_us = 0;
// 0 means no sample has been taken yet; the first call of account_realtime_speed then only stores
// the time and charges nobody.
std::int64_t last_speed_sample_ns = 0;
// At 0 the hang log is closed, and log_hang_line cannot open it, because it increments the count
// only once the log is open.
std::uint32_t hang_line_count = 0;

namespace {

void remove_ready_entries(std::uint32_t uid) {
    auto& q = kernel.ready_queue;
    q.erase(std::remove_if(q.begin(), q.end(), [uid](const ReadyEntry& e) { return e.uid == uid; }), q.end());
}

// Sets bit 0 of "UmdStreamEventFlag" once per period, releasing the waiters it satisfies, and clears it again.
void rearm_umd_stream_flag() {
    const std::uint64_t now = kernel.clock.time_us;
    if (now - last_rearm_us < rearm_period_us()) {
        return;
    }
    EventFlagRecord* flag = nullptr;
    // The first record with this name is used; a second flag of the same name would get no pulse.
    for (auto& [uid, record] : kernel.event_flags) {
        if (record.name == "UmdStreamEventFlag") {
            flag = &record;
            break;
        }
    }
    // Without the flag the period is not restarted, so a flag created later is pulsed at the next
    // switch.
    if (flag == nullptr) {
        return;
    }
    last_rearm_us = now;
    // A bit that is already set is left alone: no waiter is tested and the bit is not cleared
    // below. The period has still been restarted.
    if ((flag->pattern & 1) != 0) {
        return;
    }
    flag->pattern |= 1;
    for (auto it = flag->waiters.begin(); it != flag->waiters.end();) {
        if (!event_flag_matches(flag->pattern, it->request, it->mode)) {
            ++it;
            continue;
        }
        // A match may change the pattern, so each later waiter is tested against what the earlier
        // ones left.
        flag->pattern = event_flag_after_match(flag->pattern, it->request, it->mode);
        it->context.gpr[reg::v0] = 0;
        make_thread_ready(it->uid, it->context);
        it = flag->waiters.erase(it);
    }
    // The bit is dropped again so that the pulse reaches the threads waiting now and is not left
    // behind for a later wait.
    flag->pattern &= ~1u;
}

} // namespace

std::uint32_t ready_entry_priority(const ReadyEntry& entry) {
    const auto it = kernel.threads.find(entry.uid);
    // The largest unsigned value loses against every real priority, so an entry without a thread
    // does not displace a live one.
    return it == kernel.threads.end() ? 0xFFFFFFFFu : it->second.priority;
}

std::vector<ReadyEntry>::iterator select_best_ready_thread() {
    auto& q = kernel.ready_queue;
    auto best = q.begin();
    if (best == q.end()) {
        return best;
    }
    std::uint32_t best_priority = ready_entry_priority(*best);
    for (auto it = best + 1; it != q.end(); ++it) {
        const std::uint32_t p = ready_entry_priority(*it);
        // The queue's own order does not matter, only priority and then sequence. With entries
        // (priority 40, sequence 1), (32, 7) and (32, 5) the last one wins. The iterator returned
        // is invalidated by the next push or erase on the queue.
        if (p < best_priority || (p == best_priority && it->sequence < best->sequence)) {
            best = it;
            best_priority = p;
        }
    }
    return best;
}

void make_thread_ready(std::uint32_t uid, const AllegrexContext& resume) {
    const auto it = kernel.threads.find(uid);
    if (it != kernel.threads.end()) {
        ThreadRecord& record = it->second;
        record.state = ThreadState::Ready;
        // wake_due_threads and sceKernelResumeThread pass the record's own context, which needs no
        // copy onto itself.
        if (&record.context != &resume) {
            record.context = resume;
        }
        // The registers now wait in the record, and sceKernelResumeThread queues the thread from
        // there. A leftover entry is removed so that a suspended thread cannot be picked.
        if (record.suspended != 0) {
            remove_ready_entries(uid);
            return;
        }
    }
    for (ReadyEntry& entry : kernel.ready_queue) {
        // A thread has at most one entry. If it is queued already, it gets the new registers but
        // keeps its sequence number, and with it its place among equals.
        if (entry.uid == uid) {
            entry.context = resume;
            return;
        }
    }
    kernel.ready_queue.push_back(ReadyEntry{uid, resume, kernel.ready_seq});
    kernel.ready_seq += 1;
}

void wake_due_threads() {
    struct Due {
        std::uint32_t uid;
        std::uint64_t wake_us;
        std::uint64_t sequence;
    };
    // Reused between calls: the tick runs this every slice.
    static std::vector<Due> due;
    due.clear();
    const std::uint64_t now = kernel.clock.time_us;
    // Due threads are collected first and readied after sorting, because make_thread_ready hands
    // out sequence numbers in call order. At time 1000, threads due at 900 and 700 are readied as
    // 700, then 900, so among equal priorities the earlier sleeper runs first.
    for (const auto& [uid, record] : kernel.threads) {
        if (record.state == ThreadState::Delayed && record.wake_us <= now) {
            due.push_back(Due{uid, record.wake_us, record.delay_sequence});
        }
    }
    if (due.empty()) {
        return;
    }
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        if (a.wake_us != b.wake_us)
            return a.wake_us < b.wake_us;
        if (a.sequence != b.sequence)
            return a.sequence < b.sequence;
        // The uids are compared as signed numbers, so one with the top bit set sorts before the
        // small ones.
        return static_cast<std::int32_t>(a.uid) < static_cast<std::int32_t>(b.uid);
    });
    for (const Due& d : due) {
        const auto it = kernel.threads.find(d.uid);
        if (it != kernel.threads.end()) {
            make_thread_ready(d.uid, it->second.context);
        }
    }
}

bool switch_to_next_thread(AllegrexContext& live) {
    // This has to come before current_uid changes, since the elapsed host time is charged to the
    // thread that is leaving.
    account_realtime_speed();
    if (!orvix::env_present("MOX_NO_REARM")) {
        rearm_umd_stream_flag();
    }
    wake_due_threads();
    auto& q = kernel.ready_queue;
    // Entries of deleted or suspended threads go before the emptiness test; otherwise a queue
    // holding nothing else would keep the clock from moving on to the next sleeper.
    q.erase(std::remove_if(q.begin(), q.end(),
                           [](const ReadyEntry& e) {
                               const auto it = kernel.threads.find(e.uid);
                               return it == kernel.threads.end() || it->second.suspended != 0;
                           }),
            q.end());
    // Nothing is ready, so guest time skips to the earliest wake time instead of idling. At time
    // 1000 with sleepers due at 5000 and 3000, the clock becomes 3000 and the second sleeper is
    // readied.
    if (q.empty()) {
        bool any_delayed = false;
        std::uint64_t earliest = 0;
        for (const auto& [uid, record] : kernel.threads) {
            if (record.state == ThreadState::Delayed && (!any_delayed || record.wake_us < earliest)) {
                earliest = record.wake_us;
                any_delayed = true;
            }
        }
        if (!any_delayed) {
            return false;
        }
        // The maximum keeps guest time from running backwards.
        kernel.clock.time_us = std::max(kernel.clock.time_us, earliest);
        wake_due_threads();
        if (q.empty()) {
            return false;
        }
    }
    const auto best = select_best_ready_thread();
    // The uid and the registers are copied out before the erase, which invalidates best.
    const std::uint32_t uid = best->uid;
    live = best->context;
    q.erase(best);
    kernel.current_uid = uid;
    const auto it = kernel.threads.find(uid);
    if (it != kernel.threads.end()) {
        it->second.state = ThreadState::Running;
        orvix::set_current_thread(uid, it->second.name);
    }
    return true;
}

AllegrexContext caller_resume_context(const AllegrexContext& live, std::uint32_t result) {
    AllegrexContext resume = live;
    resume.gpr[reg::v0] = result;
    // Resuming at ra makes the guest see the blocking call as an ordinary return, with the result
    // in v0.
    resume.pc = live.gpr[reg::ra];
    return resume;
}

void preempt_if_needed(AllegrexContext& live) {
    ThreadRecord* record = current_thread_record();
    // A caller that is no longer Running has its registers saved elsewhere already; queueing the
    // live ones here would make it runnable too early.
    if (record == nullptr || record->state != ThreadState::Running || kernel.ready_queue.empty()) {
        return;
    }
    const auto best = select_best_ready_thread();
    // Equal priority does not preempt: a caller at 32 keeps running beside a ready thread at 32
    // and gives way to one at 31.
    if (ready_entry_priority(*best) >= record->priority) {
        return;
    }
    // v0 is taken over as it stands, so the handler's result must be in live before this call.
    AllegrexContext resume = live;
    resume.pc = live.gpr[reg::ra];
    // The caller gets a fresh sequence number and so queues behind ready threads of its own
    // priority.
    make_thread_ready(kernel.current_uid, resume);
    switch_to_next_thread(live);
}

void delay_current_thread(orvix::Runtime& rt, AllegrexContext& live, std::uint32_t us, std::uint32_t result) {
    check_wall_clock_limit(rt, 255);
    ThreadRecord* record = current_thread_record();
    if (record == nullptr) {
        live.gpr[reg::v0] = error_no_current_thread;
        return;
    }
    record->state = ThreadState::Delayed;
    record->context = live;
    record->context.gpr[reg::v0] = result;
    record->context.pc = live.gpr[reg::ra];
    // The sum is made in 64 bits, so the longest 32-bit delay does not wrap. With us = 0 the
    // thread is due at once in the switch below, but it is queued behind ready threads of equal
    // priority, which makes the call a yield.
    record->wake_us = kernel.clock.time_us + us;
    // The running number keeps threads with the same wake time in the order in which they went to
    // sleep.
    record->delay_sequence = kernel.delay_seq;
    kernel.delay_seq += 1;
    if (!switch_to_next_thread(live)) {
        rt.stop(stop_deadlock_delaying);
    }
}

void block_current_thread(orvix::Runtime& rt, AllegrexContext& live, const AllegrexContext& saved,
                          std::string_view what) {
    if (ThreadRecord* record = current_thread_record()) {
        record->state = ThreadState::Waiting;
        record->context = saved;
    }
    if (!switch_to_next_thread(live)) {
        // For a wait on semaphore 3 the text ends in "waiting for semaphore 3".
        std::string reason = stop_deadlock_waiting_prefix;
        reason += what;
        rt.stop(std::move(reason));
    }
}

void exit_current_thread(orvix::Runtime& rt, AllegrexContext& live) {
    const std::uint32_t uid = kernel.current_uid;
    ThreadRecord* record = current_thread_record();
    if (orvix::env_present("MOX_THREAD_DIAG")) {
        std::fprintf(
            stderr, "[thread] exit uid=%u name=\"%s\" t=%llu vblank=%llu v0=%s a0=%s ra=%s\n", uid,
            record != nullptr ? record->name.c_str() : "?", static_cast<unsigned long long>(kernel.clock.time_us),
            static_cast<unsigned long long>(kernel.clock.vblank_count), orvix::format_hex32(live.gpr[reg::v0]).c_str(),
            orvix::format_hex32(live.gpr[reg::a0]).c_str(), orvix::format_hex32(live.gpr[reg::ra]).c_str());
    }
    // The thread is marked as ended and unqueued before the switch below, so it cannot be chosen
    // again.
    if (record != nullptr) {
        record->state = ThreadState::Exited;
    }
    remove_ready_entries(uid);
    kernel.thread_frames.erase(uid);
    // The waiters are readied before the switch, so they compete in it, and a last running thread
    // with a waiter does not end the run.
    wake_thread_end_waiters(uid, 0);
    if (!switch_to_next_thread(live)) {
        live.gpr[reg::v0] = 0;
        rt.stop(stop_all_threads_completed);
    }
}

void wake_thread_end_waiters(std::uint32_t uid, std::int32_t result) {
    const auto it = kernel.thread_end_waiters.find(uid);
    if (it == kernel.thread_end_waiters.end()) {
        return;
    }
    // Readying can append to other lists but never to this one; take it out first all the same.
    std::vector<WaitEntry> waiters = std::move(it->second);
    kernel.thread_end_waiters.erase(it);
    for (WaitEntry& entry : waiters) {
        entry.context.gpr[reg::v0] = static_cast<std::uint32_t>(result);
        make_thread_ready(entry.uid, entry.context);
    }
}

void account_realtime_speed() {
    if (!realtime_speed_diag_enabled()) {
        return;
    }
    const std::int64_t now = orvix::steady_clock_now_ns();
    if (last_speed_sample_ns != 0) {
        // The time goes to the thread that has been current since the last sample, so callers must
        // sample before they change current_uid.
        kernel.realtime_speed_table[kernel.current_uid] += static_cast<std::uint64_t>(now - last_speed_sample_ns);
    }
    last_speed_sample_ns = now;
}

std::uint64_t rearm_period_us() {
    // The value is fixed at the first call; later changes of the environment have no effect. An
    // empty variable counts as unset.
    static const std::uint64_t period = [] {
        const auto text = orvix::env_value("MOX_REARM_US");
        return text && !text->empty() ? orvix::parse_auto_base_prefix(*text) : std::uint64_t{5000};
    }();
    return period;
}

// The unsigned subtraction folds two tests into one: 0 wraps to 0xFFFFFFFF and is refused, 1 to
// 599 give 0 to 598 and pass, and 600 gives 599 and is refused.
bool hang_lines_open() { return hang_line_count - 1u <= 598u; }

void log_hang_line(std::string_view text) {
    if (!hang_lines_open()) {
        return;
    }
    hang_line_count += 1;
    // The view need not end in a null character, so its length is passed along with the pointer.
    std::fprintf(stderr, "[hang] t=%llu vblank=%llu uid=%d %.*s\n",
                 static_cast<unsigned long long>(kernel.clock.time_us),
                 static_cast<unsigned long long>(kernel.clock.vblank_count),
                 static_cast<std::int32_t>(kernel.current_uid), static_cast<int>(text.size()), text.data());
}

} // namespace mox
