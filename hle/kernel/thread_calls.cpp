/*
 * Implements the guest's thread calls on top of the scheduler: creating, starting, ending,
 * suspending, sleeping, waking and waiting. A thread gets a stack and a dormant record first, and
 * starting it builds its first register set and queues it. From then on its state, its suspended
 * flag and the lists it appears in must agree, because waking and resuming decide by them. Once a
 * call has switched threads, ctx belongs to another thread, so such paths return without writing
 * v0. Deleting a thread also clears its waits, callbacks, frames and stack.
 */
#include "hle/kernel/thread_calls.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "hle/kernel/game_addresses.h"
#include "hle/kernel/kernel_errors.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/object_name.h"
#include "hle/kernel/scheduler.h"
#include "hle/kernel/thread_frames.h"
#include "hle/kernel/thread_stacks.h"
#include "hle/kernel/time_tick.h"
#include "runtime/runtime.h"
#include "translation/vfpu/vfpu_prefix.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace mox {

using orvix::AllegrexContext;
using orvix::Runtime;
namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t min_stack_size = 512;
// Both bounds are allowed, and a smaller number is the better priority.
constexpr std::uint32_t min_priority = 8;
constexpr std::uint32_t max_priority = 119;

ThreadRecord* find_thread(std::uint32_t uid) {
    const auto it = kernel.threads.find(uid);
    return it == kernel.threads.end() ? nullptr : &it->second;
}

// The record of another thread, named by a0; null with v0 set when a0 is 0 or the calling thread (to self_error) or
// names no thread.
ThreadRecord* other_thread(AllegrexContext& ctx, std::uint32_t self_error) {
    const std::uint32_t thid = ctx.gpr[reg::a0];
    if (thid == 0 || thid == kernel.current_uid) {
        ctx.gpr[reg::v0] = self_error;
        return nullptr;
    }
    ThreadRecord* record = find_thread(thid);
    if (record == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_thread;
    }
    return record;
}

// Such a thread has no run to suspend or wake, and these are the states in which
// sceKernelDeleteThread may remove it.
bool dormant_or_exited(const ThreadRecord& record) {
    return record.state == ThreadState::Dormant || record.state == ThreadState::Exited;
}

bool exit_delete_keeps_record() {
    static const bool keep = orvix::env_present("MOX_EXIT_DELETE_KEEP");
    return keep;
}

// The caller goes behind the ready threads and resumes later at its return address with v0 = 0.
void yield_caller(AllegrexContext& live) {
    // The result travels in the saved registers. After the switch live may belong to another
    // thread, so callers must return without setting v0.
    make_thread_ready(kernel.current_uid, caller_resume_context(live, 0));
    switch_to_next_thread(live);
}

// A sleeping thread and one blocked on an object are both in the Waiting state. An entry in one of
// these lists tells them apart, and sceKernelWakeupThread relies on that.
bool has_wait_entry(std::uint32_t uid) {
    const auto of_uid = [uid](const std::vector<WaitEntry>& waiters) {
        return std::any_of(waiters.begin(), waiters.end(), [uid](const WaitEntry& e) { return e.uid == uid; });
    };
    for (const auto& [id, sema] : kernel.semaphores) {
        if (of_uid(sema.waiters))
            return true;
    }
    for (const auto& [id, flag] : kernel.event_flags) {
        if (of_uid(flag.waiters))
            return true;
    }
    for (const auto& [awaited, waiters] : kernel.thread_end_waiters) {
        if (of_uid(waiters))
            return true;
    }
    return false;
}

// Erases a thread that has ended or is being deleted: its waits, frames, stack and record.
void erase_thread(std::uint32_t uid) {
    const auto it = kernel.threads.find(uid);
    if (it == kernel.threads.end()) {
        return;
    }
    remove_from_wait_lists(uid);
    kernel.thread_frames.erase(uid);
    // The stack bounds are read from the record, so the block is freed before the record goes. The
    // ready queue is not touched here; sceKernelTerminateDeleteThread clears it beforehand.
    free_stack_block(it->second.stack_top, it->second.stack_bottom);
    kernel.threads.erase(it);
}

// Writes the uid and the guard words into a fresh zeroed stack.
void initialise_stack(orvix::GuestMemory& m, const StackPlacement& stack, std::uint32_t uid) {
    // Zeroing comes first, or it would wipe the words written below. For a stack top of 0x09000000
    // the uid lands at 0x08FFFFC0, the stack bottom at 0x08FFFFC8 and the two filler words at
    // 0x08FFFFF8 and 0x08FFFFFC, all above the initial stack pointer.
    m.zero(stack.bottom, stack.top - stack.bottom);
    m.write32_checked(stack.bottom, uid);
    m.write32_checked(stack.top - 64, uid);
    m.write32_checked(stack.top - 56, stack.bottom);
    m.write32_checked(stack.top - 8, 0xFFFFFFFF);
    m.write32_checked(stack.top - 4, 0xFFFFFFFF);
}

void delay_thread(Runtime& rt, AllegrexContext& live, bool with_callbacks) {
    const std::uint32_t us = live.gpr[reg::a0];
    // The open test comes before the text is built, so a closed log costs no string work.
    if (kernel.current_uid == traced_thread_uid && hang_lines_open()) {
        log_hang_line(std::string(with_callbacks ? "delaycb us=" : "delay us=") + std::to_string(us) +
                      " ra=" + orvix::format_hex32(live.gpr[reg::ra]));
    }
    // Pending work is offered the thread before it sleeps: callbacks for the CB form only, then a
    // GE callback, then the vertical blank. When one of them takes it, the plain delay below must
    // not run as well.
    if (with_callbacks && deliver_callback(live)) {
        return;
    }
    if (deliver_ge_callback(live, us, false)) {
        return;
    }
    // The interrupt is tried when the sleep would reach the next vertical blank. At time 10000
    // with the blank at 16000, a delay of 6000 reaches it and one of 5999 does not.
    if (!no_delay_vblank() && kernel.clock.time_us + us >= kernel.clock.next_vblank_us &&
        inject_vblank_interrupt(rt, live, us)) {
        return;
    }
    delay_current_thread(rt, live, us, 0);
}

} // namespace

// Removes uid as a waiter and as a callback owner. Threads that wait for the end of uid are listed
// under its key and stay there.
void remove_from_wait_lists(std::uint32_t uid) {
    const auto drop = [uid](std::vector<WaitEntry>& waiters) {
        waiters.erase(
            std::remove_if(waiters.begin(), waiters.end(), [uid](const WaitEntry& e) { return e.uid == uid; }),
            waiters.end());
    };
    for (auto& [id, sema] : kernel.semaphores) {
        drop(sema.waiters);
    }
    for (auto& [id, flag] : kernel.event_flags) {
        drop(flag.waiters);
    }
    for (auto it = kernel.thread_end_waiters.begin(); it != kernel.thread_end_waiters.end();) {
        drop(it->second);
        // An emptied list is erased here, since sceKernelWaitThreadEnd creates it again on demand.
        // Semaphores and event flags keep their empty lists, which are part of the objects.
        it = it->second.empty() ? kernel.thread_end_waiters.erase(it) : std::next(it);
    }
    std::erase_if(kernel.callbacks, [uid](const auto& entry) { return entry.second.owner == uid; });
}

void sceKernelCreateThread(Runtime& rt, AllegrexContext& ctx) {
    const std::string name = read_object_name(rt.memory, ctx.gpr[reg::a0], "unnamed");
    const std::uint32_t requested = ctx.gpr[reg::a3];
    if (requested < min_stack_size) {
        ctx.gpr[reg::v0] = error_illegal_stack_size;
        return;
    }
    // Rounding is done in 64 bits because a request close to 0xFFFFFFFF would not fit in 32 after
    // being rounded up.
    const std::uint64_t size = round_up_256(requested);
    const auto stack = carve_thread_stack(rt.memory, size);
    if (!stack) {
        std::fprintf(stderr,
                     "[thread] create \"%s\" failed: no stack space for %llu bytes (threads=%zu free_blocks=%zu)\n",
                     name.c_str(), static_cast<unsigned long long>(size), kernel.threads.size(),
                     kernel.free_stack_blocks.size());
        ctx.gpr[reg::v0] = error_no_memory;
        return;
    }
    // The uid is taken only once the stack is there, so a failed call uses up no number.
    const std::uint32_t uid = kernel.next_thread_uid++;
    initialise_stack(rt.memory, *stack, uid);
    ThreadRecord record;
    record.name = name;
    record.entry = ctx.gpr[reg::a1];
    record.priority = ctx.gpr[reg::a2];
    record.stack_size = static_cast<std::uint32_t>(size);
    record.attr = ctx.gpr[reg::t0];
    record.stack_top = stack->top;
    record.stack_bottom = stack->bottom;
    // The top 256 bytes stay out of the thread's use; the uid and guard words written by
    // initialise_stack lie there.
    record.initial_sp = stack->top - 256;
    record.state = ThreadState::Dormant;
    kernel.threads.emplace(uid, std::move(record));
    ctx.gpr[reg::v0] = uid;
}

void sceKernelStartThread(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t thid = ctx.gpr[reg::a0];
    const std::uint32_t length = ctx.gpr[reg::a1];
    const std::uint32_t address = ctx.gpr[reg::a2];
    ThreadRecord* record = find_thread(thid);
    if (record == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_thread;
        return;
    }
    if (record->state != ThreadState::Dormant) {
        ctx.gpr[reg::v0] = error_thread_not_dormant;
        return;
    }
    std::uint32_t sp_base = record->initial_sp;
    // Both are needed: a length without an address, or the reverse, starts the thread with a0 and
    // a1 at 0.
    const bool copied = length != 0 && address != 0;
    if (copied) {
        // Rounding up to 16 keeps the stack pointer's alignment: 20 bytes take 32. In 64 bits even
        // a length of 0xFFFFFFFF cannot wrap and slip past the next test.
        const std::uint64_t rounded = (std::uint64_t{length} + 15) & ~std::uint64_t{15};
        // The 64 bytes are the gap left below the argument block for the first stack pointer. On a
        // 1024-byte stack the initial pointer is 768 above the bottom, so up to 704 bytes fit,
        // while 705 round up to 720 and are refused.
        if (record->initial_sp < rounded + record->stack_bottom + 64 || !rt.memory.is_valid_range(address, length)) {
            ctx.gpr[reg::v0] = error_illegal_address;
            return;
        }
        sp_base -= static_cast<std::uint32_t>(rounded);
        // The bytes pass through a host buffer, so the source may overlap the place on the new
        // stack.
        std::vector<std::uint8_t> block(length);
        rt.memory.copy_out(address, block.data(), length);
        rt.memory.copy_in(sp_base, block.data(), length);
    }
    if (orvix::env_present("MOX_THREAD_DIAG")) {
        std::fprintf(stderr, "[thread] start \"%s\" arg_size=%u arg_ptr=%s sp=%s\n", record->name.c_str(), length,
                     orvix::format_hex32(address).c_str(), orvix::format_hex32(sp_base).c_str());
    }
    if (copied && record->name == "MPEGreadThread") {
        mpeg_read_thread_arg = sp_base;
    }

    // Registers not set below start at 0, so the new thread inherits nothing from its starter
    // except gp.
    AllegrexContext start{};
    orvix::vfpu_reset_prefixes(start);
    if (copied) {
        start.gpr[reg::a0] = length;
        // The thread gets the address of the copy, so the starter may reuse its own block. For 20
        // bytes and an initial pointer S, a1 is S - 32 and sp is S - 96.
        start.gpr[reg::a1] = sp_base;
    }
    // k0 keeps the unshifted pointer, even when arguments have moved sp down.
    start.gpr[reg::k0] = record->initial_sp;
    start.gpr[reg::gp] = ctx.gpr[reg::gp];
    start.gpr[reg::sp] = sp_base - 64;
    start.gpr[reg::fp] = sp_base - 64;
    // A thread function that simply returns arrives at this address.
    start.gpr[reg::ra] = thread_return_address;
    start.pc = record->entry;
    const std::uint32_t priority = record->priority;
    make_thread_ready(thid, start);

    const ThreadRecord* caller = current_thread_record();
    // Only a strictly better thread runs at once. At equal priority the caller goes on and the new
    // thread waits in the queue.
    if (caller != nullptr && priority < caller->priority) {
        yield_caller(ctx);
        return;
    }
    ctx.gpr[reg::v0] = 0;
}

void sceKernelExitThread(Runtime& rt, AllegrexContext& ctx) {
    // The status is stored first, because after the exit current_uid may name another thread.
    if (ThreadRecord* record = current_thread_record()) {
        record->exit_status = static_cast<std::int32_t>(ctx.gpr[reg::a0]);
    }
    exit_current_thread(rt, ctx);
}

void sceKernelExitDeleteThread(Runtime& rt, AllegrexContext& ctx) {
    // The uid is remembered here because the exit below switches to another thread.
    const std::uint32_t uid = kernel.current_uid;
    exit_current_thread(rt, ctx);
    // When no other thread could run, the ended thread is still current and the run is stopping: it keeps its record.
    if (exit_delete_keeps_record() || uid == 0 || uid == kernel.current_uid) {
        return;
    }
    erase_thread(uid);
}

void sceKernelTerminateDeleteThread(Runtime&, AllegrexContext& ctx) {
    const std::uint32_t thid = ctx.gpr[reg::a0];
    ThreadRecord* record = other_thread(ctx, error_illegal_thread);
    if (record == nullptr) {
        return;
    }
    // The thread is unqueued before its record goes, so no entry with old registers remains.
    auto& q = kernel.ready_queue;
    q.erase(std::remove_if(q.begin(), q.end(), [thid](const ReadyEntry& e) { return e.uid == thid; }), q.end());
    kernel.thread_frames.erase(thid);
    // The state is read before the record is erased. Waiters get the terminated error if the
    // thread had been started and not ended, otherwise 0.
    const bool alive = !dormant_or_exited(*record);
    wake_thread_end_waiters(thid, alive ? static_cast<std::int32_t>(error_thread_terminated) : 0);
    erase_thread(thid);
    ctx.gpr[reg::v0] = 0;
}

void sceKernelDeleteThread(Runtime&, AllegrexContext& ctx) {
    const std::uint32_t thid = ctx.gpr[reg::a0];
    const ThreadRecord* record = other_thread(ctx, error_thread_not_dormant);
    if (record == nullptr) {
        return;
    }
    if (!dormant_or_exited(*record)) {
        ctx.gpr[reg::v0] = error_thread_not_dormant;
        return;
    }
    // Threads waiting for the end of a dormant thread stay waiting.
    erase_thread(thid);
    ctx.gpr[reg::v0] = 0;
}

void sceKernelSuspendThread(Runtime&, AllegrexContext& ctx) {
    const std::uint32_t thid = ctx.gpr[reg::a0];
    ThreadRecord* record = other_thread(ctx, error_illegal_thread);
    if (record == nullptr) {
        return;
    }
    if (dormant_or_exited(*record)) {
        ctx.gpr[reg::v0] = error_thread_dormant;
        return;
    }
    // Suspension is a flag and not a count: a second suspend fails, and one resume is enough.
    if (record->suspended != 0) {
        ctx.gpr[reg::v0] = error_thread_suspended;
        return;
    }
    record->suspended = 1;
    auto& q = kernel.ready_queue;
    const auto entry = std::find_if(q.begin(), q.end(), [thid](const ReadyEntry& e) { return e.uid == thid; });
    // A queued thread's current registers are in its entry, so they move to the record, from which
    // the resume queues them again. A delayed or waiting thread keeps its state; if its wait ends
    // meanwhile, make_thread_ready marks it Ready without queueing it.
    if (entry != q.end()) {
        record->context = entry->context;
        record->state = ThreadState::Ready;
        q.erase(entry);
    }
    ctx.gpr[reg::v0] = 0;
}

void sceKernelResumeThread(Runtime&, AllegrexContext& ctx) {
    const std::uint32_t thid = ctx.gpr[reg::a0];
    ThreadRecord* record = other_thread(ctx, error_illegal_thread);
    if (record == nullptr) {
        return;
    }
    if (record->suspended == 0) {
        ctx.gpr[reg::v0] = error_thread_not_suspended;
        return;
    }
    // The flag must be cleared first, or make_thread_ready would keep the thread out of the queue.
    record->suspended = 0;
    // A thread still delayed or waiting simply goes on with its wait.
    if (record->state == ThreadState::Ready) {
        make_thread_ready(thid, record->context);
    }
    ctx.gpr[reg::v0] = 0;
    preempt_if_needed(ctx);
}

void sceKernelGetThreadId(Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = kernel.current_uid; }

void sceKernelChangeThreadPriority(Runtime&, AllegrexContext& ctx) {
    const std::uint32_t thid = ctx.gpr[reg::a0] != 0 ? ctx.gpr[reg::a0] : kernel.current_uid;
    ThreadRecord* target = find_thread(thid);
    if (target == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_thread;
        return;
    }
    if (dormant_or_exited(*target)) {
        ctx.gpr[reg::v0] = error_thread_dormant;
        return;
    }
    const ThreadRecord* caller = current_thread_record();
    std::uint32_t priority = ctx.gpr[reg::a1];
    // 0 asks for the caller's own priority. With no current thread it stays 0 and fails the range
    // test below.
    if (priority == 0) {
        priority = caller != nullptr ? caller->priority : 0;
    }
    if (priority < min_priority || priority > max_priority) {
        ctx.gpr[reg::v0] = error_illegal_priority;
        return;
    }
    // When the target is the caller, the comparison below already sees the new value: a caller
    // going from 32 to 40 yields to a ready thread at 35.
    target->priority = priority;
    // The queue is not reordered: selection reads the priorities when it runs.
    if (caller != nullptr && !kernel.ready_queue.empty() &&
        ready_entry_priority(*select_best_ready_thread()) < caller->priority) {
        yield_caller(ctx);
        return;
    }
    ctx.gpr[reg::v0] = 0;
}

void sceKernelChangeCurrentThreadAttr(Runtime&, AllegrexContext& ctx) {
    // Attributes can only be added: a request to clear bits through a0 is refused, and the bits in
    // a1 are merged in.
    if (ctx.gpr[reg::a0] != 0) {
        ctx.gpr[reg::v0] = error_illegal_attr;
        return;
    }
    if (ThreadRecord* record = current_thread_record()) {
        record->attr |= ctx.gpr[reg::a1];
    }
    ctx.gpr[reg::v0] = 0;
}

void sleep_thread(Runtime& rt, AllegrexContext& ctx) {
    ThreadRecord* record = current_thread_record();
    if (record == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_thread;
        return;
    }
    // A wakeup that came before the sleep was counted; it is used up here and the thread does not
    // stop at all.
    if (record->wakeup_count > 0) {
        record->wakeup_count -= 1;
        ctx.gpr[reg::v0] = 0;
        return;
    }
    record->state = ThreadState::Waiting;
    // The registers go into the record alone, with no entry in a waiter list, which is how
    // sceKernelWakeupThread recognises a sleeper.
    record->context = caller_resume_context(ctx, 0);
    if (!switch_to_next_thread(ctx)) {
        rt.stop(stop_deadlock_sleeping);
    }
}

void sceKernelWakeupThread(Runtime&, AllegrexContext& ctx) {
    const std::uint32_t thid = ctx.gpr[reg::a0];
    ThreadRecord* record = find_thread(thid);
    if (record == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_thread;
        return;
    }
    if (dormant_or_exited(*record)) {
        ctx.gpr[reg::v0] = error_thread_dormant;
        return;
    }
    // A thread blocked on a semaphore, an event flag or another thread's end must not be released
    // by a wakeup. The wakeup is counted instead, so its next sleep returns at once. The same
    // holds for running, ready and delayed threads.
    if (record->state == ThreadState::Waiting && !has_wait_entry(thid)) {
        make_thread_ready(thid, record->context);
    } else {
        record->wakeup_count += 1;
    }
    ctx.gpr[reg::v0] = 0;
    preempt_if_needed(ctx);
}

void sceKernelCancelWakeupThread(Runtime&, AllegrexContext& ctx) {
    ThreadRecord* record = find_thread(ctx.gpr[reg::a0]);
    if (record == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_thread;
        return;
    }
    // The answer is the number of wakeups still pending, read before it is cleared.
    ctx.gpr[reg::v0] = static_cast<std::uint32_t>(record->wakeup_count);
    record->wakeup_count = 0;
}

void sceKernelWaitThreadEnd(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t thid = ctx.gpr[reg::a0];
    // Zero and uids with the top bit set are refused without a lookup.
    const ThreadRecord* target = static_cast<std::int32_t>(thid) > 0 ? find_thread(thid) : nullptr;
    if (target == nullptr) {
        ctx.gpr[reg::v0] = error_unknown_thread;
        return;
    }
    // An ended thread whose record still exists answers at once; nothing would wake a waiter added
    // now.
    if (target->state == ThreadState::Exited) {
        ctx.gpr[reg::v0] = 0;
        return;
    }
    WaitEntry entry;
    entry.uid = kernel.current_uid;
    entry.context = caller_resume_context(ctx, 0);
    if (ThreadRecord* record = current_thread_record()) {
        record->state = ThreadState::Waiting;
        record->context = entry.context;
    }
    // The entry is moved only after its registers have been copied to the record. The preset v0 is
    // replaced with the actual result by wake_thread_end_waiters.
    kernel.thread_end_waiters[thid].push_back(std::move(entry));
    if (!switch_to_next_thread(ctx)) {
        rt.stop(stop_thread_wait_deadlock_prefix + std::to_string(static_cast<std::int32_t>(thid)));
    }
}

void sceKernelDelayThread(Runtime& rt, AllegrexContext& ctx) { delay_thread(rt, ctx, false); }

void sceKernelDelayThreadCB(Runtime& rt, AllegrexContext& ctx) { delay_thread(rt, ctx, true); }

} // namespace mox
