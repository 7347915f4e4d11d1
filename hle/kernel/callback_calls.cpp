/*
 * Keeps the guest's callbacks in kernel.callbacks and decides when they get a chance to run.
 * Creation stores the function, its common argument and the owner thread; a drive notification
 * marks records by name, and sceKernelCheckCallback lets deliver_callback start a pending one. The
 * flag umd_callback_notified links creation and notification.
 */
#include "hle/kernel/callback_calls.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "hle/kernel/kernel_errors.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/object_name.h"
#include "hle/kernel/scheduler.h"
#include "hle/kernel/thread_frames.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <string>

namespace mox {

using orvix::AllegrexContext;
using orvix::Runtime;
namespace reg = orvix::reg;

namespace {

// The drive's notification argument: the disc is present and ready.
constexpr std::uint32_t umd_ready_argument = 6;
// Guest time that one sceKernelCheckCallback takes.
constexpr std::uint64_t check_callback_us = 25;

} // namespace

void notify_umd_callbacks() {
    bool found = false;
    for (auto& [uid, record] : kernel.callbacks) {
        if (record.name == "UMDCallback") {
            // The count is set, not added to, so repeated notifications before delivery still read
            // as 1.
            record.notify_count = 1;
            record.notify_argument = umd_ready_argument;
            found = true;
        }
    }
    if (found) {
        kernel.umd_callback_notified = true;
    }
}

void sceKernelCreateCallback(Runtime& rt, AllegrexContext& ctx) {
    CallbackRecord record;
    record.name = read_object_name(rt.memory, ctx.gpr[reg::a0], "callback");
    record.uid = kernel.next_callback_uid++;
    record.function = ctx.gpr[reg::a1];
    record.common_argument = ctx.gpr[reg::a2];
    record.owner = kernel.current_uid;
    if (orvix::env_present("MOX_CB_DIAG")) {
        std::fprintf(stderr, "[cb] CreateCallback uid=%d name=\"%s\" func=%s common=%s\n",
                     static_cast<std::int32_t>(record.uid), record.name.c_str(),
                     orvix::format_hex32(record.function).c_str(), orvix::format_hex32(record.common_argument).c_str());
    }
    const std::uint32_t uid = record.uid;
    kernel.callbacks.emplace(uid, std::move(record));
    // Covers a guest that activates the drive before it creates its callback. The record must
    // already be in the map, since the notification searches there.
    if (kernel.umd_activated && !kernel.umd_callback_notified) {
        notify_umd_callbacks();
    }
    ctx.gpr[reg::v0] = uid;
}

void sceKernelDeleteCallback(Runtime&, AllegrexContext& ctx) {
    ctx.gpr[reg::v0] = kernel.callbacks.erase(ctx.gpr[reg::a0]) != 0 ? 0 : error_unknown_callback;
}

void sceKernelCheckCallback(Runtime&, AllegrexContext& ctx) {
    // Time advances before the wake-up, so a thread due within these 25 us becomes ready in this
    // call.
    kernel.clock.time_us += check_callback_us;
    wake_due_threads();
    if (deliver_callback(ctx)) {
        return; // the caller resumes with v0 = 1 when the callback returns
    }
    ctx.gpr[reg::v0] = 0;
    preempt_if_needed(ctx);
}

} // namespace mox
