/*
 * Runs guest code on a thread's behalf by saving its registers in a frame, pointing the live
 * registers at the guest function and setting ra to the callback return address. When that
 * function returns, psp_callback_return pops the frame and finishes the interrupted call according
 * to the frame's kind. Frames are kept per thread in kernel.thread_frames, and the functions that
 * start guest code refuse while the current thread already has one. The VBlank path differs: it
 * parks the thread as delayed and switches to another, so the handler runs only at wake-up.
 */
#include "hle/kernel/thread_frames.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "ge/ge_worker.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/scheduler.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mox {

using orvix::AllegrexContext;
namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t vblank_interrupt = 30;
constexpr std::uint32_t vblank_sub_interrupt = 15;

// The static is set on the first call, so changing the environment afterwards has no effect.
bool no_vblank_interrupt() {
    static const bool set = orvix::env_present("MOX_NO_VBLANK_INTERRUPT");
    return set;
}

// The index operator creates the thread's list on its first frame; psp_callback_return erases the
// list again once it is empty.
void push_frame(const ThreadFrame& frame) { kernel.thread_frames[kernel.current_uid].push_back(frame); }

ThreadFrame make_frame(const AllegrexContext& context, std::uint32_t tag, FrameKind kind) {
    ThreadFrame frame;
    frame.context = context;
    frame.tag = tag;
    frame.kind = kind;
    return frame;
}

// Ring bookkeeping of a returned MPEG ring callback that delivered r packets.
void account_ring_packets(orvix::Runtime& rt, std::uint32_t ring, std::int32_t r) {
    orvix::GuestMemory& m = rt.memory;
    // The range check covers the three words used below, at offsets 0, 8 and 12. A zero or
    // negative result leaves the ring untouched.
    if (r <= 0 || !m.is_valid_range(ring, 48)) {
        return;
    }
    const auto total = static_cast<std::int32_t>(m.read32(ring));
    const auto available = static_cast<std::int32_t>(m.read32(ring + 12));
    const auto write_index = static_cast<std::int32_t>(m.read32(ring + 8));
    // Must come before the modulo below, which would otherwise divide by zero.
    if (total <= 0) {
        return;
    }
    // In 64 bits: the guest's words may be near the limits of their type.
    const std::int64_t sum = static_cast<std::int64_t>(available) + r;
    // The count saturates at total while the write index wraps. With total 10, available 8, index
    // 8 and r 5, the count becomes 10 and the index 13 % 10 = 3.
    m.write32(ring + 12, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::min<std::int64_t>(sum, total))));
    const std::int64_t index = (static_cast<std::int64_t>(write_index) + r) % total;
    m.write32(ring + 8, static_cast<std::uint32_t>(static_cast<std::int32_t>(index)));
}

} // namespace

bool no_delay_vblank() {
    static const bool set = orvix::env_present("MOX_NO_DELAY_VBLANK");
    return set;
}

void psp_thread_return(orvix::Runtime& rt, AllegrexContext& live) { exit_current_thread(rt, live); }

void psp_callback_return(orvix::Runtime& rt, AllegrexContext& live) {
    const auto frames = kernel.thread_frames.find(kernel.current_uid);
    if (frames == kernel.thread_frames.end() || frames->second.empty()) {
        rt.stop(stop_callback_return_without_frame);
        return;
    }
    // Copied, because pop_back destroys the stored frame. Popping has to precede the switch below:
    // inject_vblank_interrupt refuses while a frame is present, and both it and
    // delay_current_thread work on the current thread.
    const ThreadFrame frame = frames->second.back();
    frames->second.pop_back();
    if (frames->second.empty()) {
        kernel.thread_frames.erase(frames);
    }
    switch (frame.kind) {
    case FrameKind::MpegRingFrame: {
        // The callback's result has to be read before live is overwritten with the saved
        // registers.
        const auto r = static_cast<std::int32_t>(live.gpr[reg::v0]);
        if (orvix::env_present("MOX_MPEG_DIAG")) {
            std::fprintf(stderr, "[mpeg] ring callback returned %d\n", r);
        }
        account_ring_packets(rt, frame.ring_address, r);
        live = frame.context;
        live.gpr[reg::v0] = static_cast<std::uint32_t>(std::max(r, 0));
        break;
    }
    case FrameKind::GeCallbackFrame:
        live = frame.context;
        // An interrupted vertical-blank wait tries the VBlank handler regardless of the clock; a
        // plain delay does so only if it would end at or after the next blank. At time 1000 with
        // 500 left and a blank due at 1400, 1500 >= 1400, so the handler is tried.
        if ((frame.flags & 1) != 0) {
            if (inject_vblank_interrupt(rt, live, frame.resume_delay_us)) {
                return;
            }
        } else if (!no_delay_vblank() && kernel.clock.time_us + frame.resume_delay_us >= kernel.clock.next_vblank_us) {
            if (inject_vblank_interrupt(rt, live, frame.resume_delay_us)) {
                return;
            }
        }
        // Reached when no handler was injected: the thread just serves the rest of its wait.
        delay_current_thread(rt, live, frame.resume_delay_us, 0);
        break;
    default: live = frame.context; break;
    }
}

bool deliver_callback(AllegrexContext& live) {
    CallbackRecord* found = nullptr;
    for (auto& [uid, record] : kernel.callbacks) {
        if (record.owner == kernel.current_uid && record.notify_count != 0 && record.function != 0) {
            found = &record;
            break;
        }
    }
    // With a frame already active the notification count is left alone, so the callback can still
    // be delivered by a later call.
    if (found == nullptr || current_thread_has_frame()) {
        return false;
    }
    // Notifications that piled up are delivered as one call, with their number in a0. Clearing the
    // count first keeps them from being delivered twice.
    const std::uint32_t n = found->notify_count;
    found->notify_count = 0;
    ThreadFrame frame = make_frame(live, found->uid, FrameKind::CallbackFrame);
    // The saved registers are those of a call that has already returned: result in v0, pc at the
    // caller's return address. Restoring them is then enough to finish it.
    frame.context.gpr[reg::v0] = 1;
    frame.context.pc = live.gpr[reg::ra];
    push_frame(frame);
    live.gpr[reg::a0] = n;
    live.gpr[reg::a1] = found->notify_argument;
    live.gpr[reg::a2] = found->common_argument;
    live.gpr[reg::ra] = callback_return_address;
    live.pc = found->function;
    return true;
}

bool deliver_ge_callback(AllegrexContext& live, std::uint32_t remaining_us, bool vblank_wait) {
    const auto pending = kernel.pending_ge_callbacks.find(kernel.current_uid);
    if (pending == kernel.pending_ge_callbacks.end() || pending->second.empty() || current_thread_has_frame()) {
        return false;
    }
    // Copied, since pop_front below destroys the queued entry that the rest of the function reads.
    const PendingGeCallback entry = pending->second.front();
    wait_ge_list_jobs(entry.list_jobs); // the guest may reuse the list and its vertices once told it finished
    pending->second.pop_front();
    ThreadFrame frame = make_frame(live, entry.id, FrameKind::GeCallbackFrame);
    // Unlike in deliver_callback, v0 and pc are saved unchanged, because the wait is not over and
    // psp_callback_return continues it from these fields.
    frame.resume_delay_us = remaining_us;
    frame.flags = vblank_wait ? 1 : 0;
    push_frame(frame);
    if (hang_lines_open()) {
        log_hang_line("ge-callback fn=" + orvix::format_hex32(entry.function) +
                      " finish_arg=" + std::to_string(entry.finish_arg) + " vblank_wait=" + (vblank_wait ? "1" : "0"));
    }
    live.gpr[reg::a0] = entry.finish_arg;
    live.gpr[reg::a1] = entry.callback_arg;
    live.gpr[reg::ra] = callback_return_address;
    live.pc = entry.function;
    return true;
}

bool inject_vblank_interrupt(orvix::Runtime& rt, AllegrexContext& live, std::uint32_t delay_us) {
    if (no_vblank_interrupt()) {
        return false;
    }
    const auto handler = kernel.sub_intr_handlers.find(sub_intr_key(vblank_interrupt, vblank_sub_interrupt));
    if (handler == kernel.sub_intr_handlers.end() || !handler->second.enabled || handler->second.handler == 0) {
        return false;
    }
    // Every refusal comes before the first change, so on false the caller can still perform an
    // ordinary delay with live intact.
    ThreadRecord* record = current_thread_record();
    if (record == nullptr || current_thread_has_frame()) {
        return false;
    }
    ThreadFrame frame = make_frame(live, 0, FrameKind::VblankFrame);
    frame.context.gpr[reg::v0] = 0;
    frame.context.pc = live.gpr[reg::ra];
    push_frame(frame);

    record->state = ThreadState::Delayed;
    // The handler inherits the thread's other registers, including its stack pointer, and starts
    // when the scheduler resumes this context. The frame pushed above holds what the interrupted
    // call returns to.
    record->context = live;
    record->context.gpr[reg::a0] = vblank_sub_interrupt;
    record->context.gpr[reg::a1] = handler->second.arg;
    record->context.gpr[reg::ra] = callback_return_address;
    record->context.pc = handler->second.handler;
    record->wake_us = kernel.clock.time_us + delay_us;
    record->delay_sequence = kernel.delay_seq;
    kernel.delay_seq += 1;
    // Counted from the wake-up, not from now: at time 1000 with a delay of 500, the thread wakes
    // at 1500 and the next blank falls at 18183.
    kernel.clock.next_vblank_us = kernel.clock.time_us + delay_us + vblank_period_us;
    if (hang_lines_open()) {
        log_hang_line("vblank-interrupt delay=" + std::to_string(delay_us) +
                      " resume=" + orvix::format_hex32(live.gpr[reg::ra]));
    }
    // On success live belongs to another thread. True is returned even after a stop, as the frame
    // and the thread record have already changed.
    if (!switch_to_next_thread(live)) {
        rt.stop(stop_deadlock_vblank);
    }
    return true;
}

} // namespace mox
