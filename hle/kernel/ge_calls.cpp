/*
 * Runs the guest's display lists and arranges the finish callbacks that belong to them. A callback
 * record is copied from guest memory into kernel.ge_callbacks when it is set, and each enqueue
 * looks it up by id once its list has been run, posted or merely scanned. A matching finish
 * function is not called here but queued in kernel.pending_ge_callbacks under the calling thread.
 * Arguments come from the guest's registers and results go back in v0.
 */
#include "hle/kernel/ge_calls.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "ge/ge_executor.h"
#include "ge/ge_list_job.h"
#include "ge/ge_list_pacing.h"
#include "ge/ge_switches.h"
#include "ge/ge_worker.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/scheduler.h"
#include "runtime/runtime.h"
#include "shell/game_patches.h"

#include <iostream>
#include <string>

namespace mox {

namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t callback_record_size = 16;

// Whether a list has a FINISH, and its data.
struct FinishState {
    bool found = false;
    std::uint32_t data = 0;
};

FinishState scanned(const orvix::Runtime& rt, std::uint32_t list) {
    // The scan packs two results in one word: bit 0 says whether a FINISH was found and the upper
    // 32 bits hold its data. For example, 0x0000000500000001 means found, with data 5.
    const std::uint64_t scan = ge_scan_list_for_finish(rt, list);
    return FinishState{(scan & 1) != 0, static_cast<std::uint32_t>(scan >> 32)};
}

// The current thread is running the VBlank sub-interrupt handler.
bool in_vblank_handler() {
    // Uses find rather than indexing, so that asking about a thread without frames does not add an
    // empty entry to the table.
    const auto frames = kernel.thread_frames.find(kernel.current_uid);
    return frames != kernel.thread_frames.end() && !frames->second.empty() &&
           frames->second.back().kind == FrameKind::VblankFrame;
}

// Prints a register word as signed, so 0xFFFFFFFF shows as -1.
std::string signed_text(std::uint32_t value) { return std::to_string(static_cast<std::int32_t>(value)); }

const char* bit(bool on) { return on ? "1" : "0"; }

} // namespace

void sceGeEdramGetSize(orvix::Runtime&, orvix::AllegrexContext& ctx) { ctx.gpr[reg::v0] = ge_edram_size; }

void sceGeEdramGetAddr(orvix::Runtime&, orvix::AllegrexContext& ctx) { ctx.gpr[reg::v0] = ge_edram_address; }

void sceGeListEnQueue(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    const std::uint32_t list = ctx.gpr[reg::a0];
    const std::uint32_t cbid = ctx.gpr[reg::a2];
    // The counter itself is raised further down; this copy keeps the log line and v0 on the same
    // id.
    const std::uint32_t id = kernel.next_ge_list_id;
    const GeSwitches& switches = ge_switches();
    const bool tick = orvix::env_present("MOX_TICK_DIAG");
    if (orvix::env_present("MOX_GE_COUNT_DIAG")) {
        std::cerr << "[ge] list #" + std::to_string(id) + " enqueued\n";
    }
    if (tick) {
        std::cerr << "[tick] sceGeListEnQueue list=" + orvix::format_hex32(list) + "\n";
    }

    bool from_vblank = false;
    FinishState finish;
    std::uint64_t list_jobs = 0; // a finish callback of this list waits for that many list jobs
    // A skipped list is still scanned, because its finish callback must be queued even though
    // nothing is drawn. It posts no job, so list_jobs stays 0 and the callback has no job to wait
    // for.
    if (!switches.draw_vblank_lists && in_vblank_handler()) {
        from_vblank = true; // not drawn at all
        finish = scanned(rt, list);
    } else {
        pace_ge_list(list, switches.fps_cap);
        wait_ge_idle();
        commit_hud_range();
        // Read once and handed to the job by value, so a job that runs later still carries the
        // count from its own enqueue.
        const std::uint64_t vblank = kernel.clock.vblank_count;
        if (switches.async) {
            // The posted job may not have run when this call returns, so the FINISH has to be
            // found by scanning the list up front.
            finish = scanned(rt, list);
            orvix::Runtime* runtime = &rt;
            // The lambda holds a runtime pointer and plain copies, since it can outlive this
            // function's locals.
            post_ge_list_job([runtime, list, vblank] { run_ge_list_job(*runtime, list, vblank); });
            // Taken after the post, so that the number includes this list's own job.
            list_jobs = ge_list_jobs_posted();
        } else {
            run_ge_list_job(rt, list, vblank);
            // The list has already run to its end here, so the result comes from the run itself
            // and list_jobs stays 0.
            finish = FinishState{ge_finish_seen(), ge_finish_data()};
        }
    }
    kernel.next_ge_list_id += 1;

    // An unknown callback id is no error: the list still gets its id in v0, and only the callback
    // is left out.
    const auto record = kernel.ge_callbacks.find(cbid);
    const bool known = record != kernel.ge_callbacks.end();
    const std::uint32_t finish_function = known ? record->second.finish_function : 0;
    if (hang_lines_open()) {
        log_hang_line("enqueue list=" + orvix::format_hex32(list) + " from_vblank=" + bit(from_vblank) +
                      " finished=" + bit(finish.found) + " finish_arg=" + std::to_string(finish.data) +
                      " cbid=" + signed_text(cbid) + " ra=" + orvix::format_hex32(ctx.gpr[reg::ra]));
    }
    if (tick) {
        std::cerr << "[tick] sceGeListEnQueue cbid=" + signed_text(cbid) + " found=" + bit(known) +
                         " finish_fn=" + orvix::format_hex32(finish_function) + "\n" +
                         "[tick] sceGeListEnQueue finished=" + bit(finish.found) +
                         " finish_arg=" + std::to_string(finish.data) + "\n";
    }
    if (known && finish.found && finish_function != 0) {
        kernel.pending_ge_callbacks[kernel.current_uid].push_back(
            PendingGeCallback{cbid, finish_function, finish.data, record->second.finish_argument, list_jobs});
    }
    ctx.gpr[reg::v0] = id;
}

void sceGeDrawSync(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    wait_ge_idle();
    ctx.gpr[reg::v0] = 0;
}

void sceGeSetCallback(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    const std::uint32_t address = ctx.gpr[reg::a0];
    const orvix::GuestMemory& m = rt.memory;
    // The check spans the whole record, which covers the four word reads at offsets 0 to 12 below.
    if (address == 0 || !m.is_valid_range(address, callback_record_size)) {
        ctx.gpr[reg::v0] = ge_error_bad_callback_record;
        return;
    }
    GeCallbackRecord record;
    record.signal_function = m.read32_checked(address);
    record.signal_argument = m.read32_checked(address + 4);
    record.finish_function = m.read32_checked(address + 8);
    record.finish_argument = m.read32_checked(address + 12);
    const std::uint32_t id = kernel.next_ge_callback_id++;
    // The table keeps its own copy, so later guest writes to the record do not change the
    // registered callback.
    kernel.ge_callbacks[id] = record;
    if (orvix::env_present("MOX_TICK_DIAG")) {
        std::cerr << "[tick] sceGeSetCallback uid=" + std::to_string(id) +
                         " finish_fn=" + orvix::format_hex32(record.finish_function) + "\n";
    }
    ctx.gpr[reg::v0] = id;
}

void sceGeUnsetCallback(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    // erase returns how many entries it removed, so unsetting the same id a second time gives the
    // error code.
    ctx.gpr[reg::v0] = kernel.ge_callbacks.erase(ctx.gpr[reg::a0]) != 0 ? 0 : ge_error_unknown_callback;
}

} // namespace mox
