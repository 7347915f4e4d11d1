/*
 * Moves guest time on by one slice and then decides whether the running thread keeps the
 * processor. The clock moves before the due threads are woken, so that a thread due in this slice
 * can already compete in the priority test at the end. The two diagnostics in between are off
 * unless their environment variables are present, and they work on guest memory and the shared
 * kernel state.
 */
#include "hle/kernel/time_tick.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "hle/kernel/game_addresses.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/scheduler.h"
#include "hle/kernel/wall_clock.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <string>

namespace mox {

using orvix::AllegrexContext;

std::uint64_t main_diag_ticks = 0;
std::uint32_t mpeg_read_thread_arg = 0;

namespace {

// MOX_MPEG_FINISH: marks the MPEG reader's video as finished.
void mark_mpeg_video_finished(orvix::Runtime& rt) {
    orvix::GuestMemory& m = rt.memory;
    // The word at offset 12 of the argument block is itself a pointer, so both it and the word it
    // points to are range-checked.
    const std::uint32_t slot = mpeg_read_thread_arg + 12;
    if (!m.is_valid_range(slot, 4)) {
        return;
    }
    const std::uint32_t p = m.read32(slot);
    // A word that already holds 255 is left alone, so the log line appears once and not at each
    // tick.
    if (p == 0 || !m.is_valid_range(p, 4) || m.read32(p) == 255) {
        return;
    }
    m.write32(p, 255);
    std::fprintf(stderr, "[mpeg] marked video finished at %s\n", orvix::format_hex32(p).c_str());
}

// MOX_MAIN_DIAG: one "[main]" line every 20,000 ticks about thread 3 and the game's stream manager.
void write_main_diag_line(orvix::Runtime& rt) {
    // The tick is counted before the thread is looked up, so a missing thread costs that line and
    // the next chance comes 20,000 ticks later.
    main_diag_ticks += 1;
    if (main_diag_ticks % 20000 != 0) {
        return;
    }
    const auto it = kernel.threads.find(traced_thread_uid);
    if (it == kernel.threads.end()) {
        return;
    }
    const ThreadRecord& t = it->second;
    const orvix::GuestMemory& m = rt.memory;
    std::string line = "[main] t=" + std::to_string(kernel.clock.time_us) +
                       " state=" + std::to_string(static_cast<std::uint32_t>(t.state)) +
                       " delay_until=" + std::to_string(t.wake_us) + " pc=" + orvix::format_hex32(t.context.pc) +
                       " current=" + std::to_string(kernel.current_uid) +
                       " ready=" + std::to_string(kernel.ready_queue.size());
    if (m.is_valid_range(stream_manager_slot, 4)) {
        const std::uint32_t mgr = m.read32(stream_manager_slot);
        line += " mgr=" + orvix::format_hex32(mgr);
        if (mgr != 0 && m.is_valid_range(mgr + stream_manager_busy, 4)) {
            // The queue counts as empty when its first word points back to its own address, not
            // when it is 0.
            const std::uint32_t sentinel = mgr + stream_manager_queue;
            const std::uint32_t head = m.read32(sentinel);
            line += " queue_head=" + orvix::format_hex32(head) + " sentinel=" + orvix::format_hex32(sentinel) +
                    " empty=" + (head == sentinel ? "1" : "0") +
                    " busy=" + orvix::format_hex32(m.read32(mgr + stream_manager_busy));
        }
    }
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

} // namespace

void time_tick_hook(orvix::Runtime& rt, AllegrexContext& live) {
    kernel.clock.time_us += kernel.clock.tick_increment_us;
    wake_due_threads();
    check_wall_clock_limit(rt, 4095);
    // The argument is tested first, which spares the environment lookup until the reader thread
    // has started.
    if (mpeg_read_thread_arg != 0 && orvix::env_present("MOX_MPEG_FINISH")) {
        mark_mpeg_video_finished(rt);
    }
    if (orvix::env_present("MOX_MAIN_DIAG")) {
        write_main_diag_line(rt);
    }
    ThreadRecord* record = current_thread_record();
    // The test for an empty queue must precede the priority test, which dereferences the best
    // ready entry.
    if (record == nullptr || record->state != ThreadState::Running || kernel.ready_queue.empty()) {
        return;
    }
    // A lower number is the better priority. With the running thread at 32, a ready thread at 31
    // takes over, but another at 32 does not.
    if (ready_entry_priority(*select_best_ready_thread()) < record->priority) {
        // The running thread is queued while live still holds its registers; the switch comes
        // second because it works on that same context.
        make_thread_ready(kernel.current_uid, live);
        switch_to_next_thread(live);
    }
}

} // namespace mox
