/*
 * Implements counting semaphores for guest threads, with arguments in the registers from a0 on and
 * the result in v0. A wait either takes its share of the count or stores the caller's registers in
 * the semaphore's waiter list and switches away. Signalling and deleting walk that list, ready the
 * threads they release and finally let a better one take over. The result must be in v0 before
 * that last step, because afterwards ctx may hold another thread's registers. The checks keep each
 * count between 0 and its maximum.
 */
#include "hle/kernel/semaphore_calls.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "hle/kernel/kernel_errors.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/object_name.h"
#include "hle/kernel/scheduler.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <optional>
#include <string>

namespace mox {

using orvix::AllegrexContext;
using orvix::Runtime;
namespace reg = orvix::reg;

namespace {

SemaphoreRecord* find_sema(std::uint32_t uid) {
    const auto it = kernel.semaphores.find(uid);
    return it == kernel.semaphores.end() ? nullptr : &it->second;
}

// MOX_SEMA_DIAG names the semaphore to trace; "ALL" traces the signals of every semaphore.
bool sema_traced(const SemaphoreRecord& sema, bool signal) {
    const std::optional<std::string> name = orvix::env_value("MOX_SEMA_DIAG");
    return name && (*name == sema.name || (signal && *name == "ALL"));
}

} // namespace

void sceKernelCreateSema(Runtime& rt, AllegrexContext& ctx) {
    std::string name = read_object_name(rt.memory, ctx.gpr[reg::a0], "semaphore");
    const auto initial = static_cast<std::int32_t>(ctx.gpr[reg::a2]);
    const auto max = static_cast<std::int32_t>(ctx.gpr[reg::a3]);
    // An initial count of 0 is allowed: 0 of 1 makes a semaphore whose first wait blocks until a
    // signal.
    if (initial < 0 || max <= 0 || initial > max) {
        ctx.gpr[reg::v0] = error_illegal_count;
        return;
    }
    SemaphoreRecord record;
    record.uid = kernel.next_semaphore_uid++;
    record.name = std::move(name);
    record.count = initial;
    record.max = max;
    // The uid is copied out because the record is moved into the table on the next line.
    const std::uint32_t uid = record.uid;
    kernel.semaphores.emplace(uid, std::move(record));
    ctx.gpr[reg::v0] = uid;
}

void sceKernelDeleteSema(Runtime&, AllegrexContext& ctx) {
    const auto it = kernel.semaphores.find(ctx.gpr[reg::a0]);
    if (it == kernel.semaphores.end()) {
        ctx.gpr[reg::v0] = error_unknown_semaphore;
        return;
    }
    // Every waiter is released with an error in v0, so it can tell the deletion from a granted
    // request.
    for (WaitEntry& waiter : it->second.waiters) {
        waiter.context.gpr[reg::v0] = error_wait_deleted;
        make_thread_ready(waiter.uid, waiter.context);
    }
    // The waiters' saved registers live inside this record, so it goes only after all of them have
    // been readied.
    kernel.semaphores.erase(it);
    ctx.gpr[reg::v0] = 0;
    preempt_if_needed(ctx);
}

void sceKernelSignalSema(Runtime&, AllegrexContext& ctx) {
    SemaphoreRecord* sema = find_sema(ctx.gpr[reg::a0]);
    const auto signal = static_cast<std::int32_t>(ctx.gpr[reg::a1]);
    // The sum is made in 64 bits because a count of 1 plus 0x7FFFFFFF would overflow 32. The limit
    // is tested before any waiter is served: with count 2 and maximum 3, a signal of 2 is refused
    // whatever the waiters ask for, and nothing changes.
    if (sema == nullptr || signal <= 0 || std::int64_t{sema->count} + signal > sema->max) {
        ctx.gpr[reg::v0] = error_unknown_semaphore;
        return;
    }
    if (sema_traced(*sema, true)) {
        std::fprintf(stderr, "[sema] SIGNAL \"%s\" +%d count=%d waiters=%llu uid=%d ra=%s\n", sema->name.c_str(),
                     signal, sema->count, static_cast<unsigned long long>(sema->waiters.size()),
                     static_cast<std::int32_t>(kernel.current_uid), orvix::format_hex32(ctx.gpr[reg::ra]).c_str());
    }
    sema->count += signal;
    // One pass, oldest first: a request that does not fit is skipped, so a smaller one behind it can be granted.
    for (auto it = sema->waiters.begin(); it != sema->waiters.end();) {
        const auto request = static_cast<std::int32_t>(it->request);
        // With count 0, waiters asking for 3, 1 and 1, and a signal of 2, the first is passed over
        // and both others are granted, which leaves count 0.
        if (request > sema->count) {
            ++it;
            continue;
        }
        sema->count -= request;
        it->context.gpr[reg::v0] = 0;
        make_thread_ready(it->uid, it->context);
        it = sema->waiters.erase(it);
    }
    ctx.gpr[reg::v0] = 0;
    preempt_if_needed(ctx);
}

void wait_sema(Runtime& rt, AllegrexContext& ctx) {
    SemaphoreRecord* sema = find_sema(ctx.gpr[reg::a0]);
    const auto request = static_cast<std::int32_t>(ctx.gpr[reg::a1]);
    // A request above the maximum could never be met, so it fails at once instead of waiting
    // forever.
    if (sema == nullptr || request <= 0 || request > sema->max) {
        ctx.gpr[reg::v0] = error_unknown_semaphore;
        return;
    }
    // Only the count decides, not the waiter list. With count 1 and a queued request for 2, a new
    // request for 1 succeeds straight away.
    const bool blocks = sema->count < request;
    if (sema_traced(*sema, false)) {
        std::fprintf(stderr, "[sema] WAIT \"%s\" -%d count=%d blocks=%d uid=%d ra=%s\n", sema->name.c_str(), request,
                     sema->count, blocks ? 1 : 0, static_cast<std::int32_t>(kernel.current_uid),
                     orvix::format_hex32(ctx.gpr[reg::ra]).c_str());
    }
    if (!blocks) {
        sema->count -= request;
        ctx.gpr[reg::v0] = 0;
        return;
    }
    WaitEntry entry;
    entry.uid = kernel.current_uid;
    // The preset v0 of 0 is what the guest sees once a signal has granted the request; the signal
    // has taken the count on its behalf by then.
    entry.context = caller_resume_context(ctx, 0);
    entry.request = static_cast<std::uint32_t>(request);
    // The list gets a copy, so entry.context is still intact for the call below. The entry must be
    // in the list before the switch, or no signal could find the thread.
    sema->waiters.push_back(entry);
    block_current_thread(rt, ctx, entry.context, "semaphore " + std::to_string(sema->uid));
}

void sceKernelPollSema(Runtime&, AllegrexContext& ctx) {
    SemaphoreRecord* sema = find_sema(ctx.gpr[reg::a0]);
    const auto request = static_cast<std::int32_t>(ctx.gpr[reg::a1]);
    if (sema == nullptr || request <= 0 || request > sema->max) {
        ctx.gpr[reg::v0] = error_unknown_semaphore;
        return;
    }
    // The checks are those of wait_sema, but a short count gives an error and leaves the caller
    // running.
    if (sema->count < request) {
        ctx.gpr[reg::v0] = error_semaphore_zero;
        return;
    }
    sema->count -= request;
    ctx.gpr[reg::v0] = 0;
}

} // namespace mox
