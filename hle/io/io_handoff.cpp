// The I/O hand-off: after a sector-space read, the reader lets the other guest threads run one dispatch before it
// continues. The diagnostic lines call the reader the worker and the thread switched to the submitter.
#include "hle/io/io_handoff.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "hle/io/io_diag.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/scheduler.h"
#include "runtime/time_slice.h"

#include <string>

namespace mox {

namespace reg = orvix::reg;

namespace {

// MOX_IO_HANDOFF_DIAG (any value), looked up at every use.
bool handoff_diag_enabled() { return orvix::env_present("MOX_IO_HANDOFF_DIAG"); }

} // namespace

void arm_io_handoff(orvix::AllegrexContext& live, std::uint32_t count) {
    ThreadRecord* reader = current_thread_record();
    if (reader == nullptr || select_best_ready_thread() == kernel.ready_queue.end()) {
        return;
    }
    const std::uint32_t reader_uid = kernel.current_uid;
    reader->state = ThreadState::Parked;
    reader->context = live;
    reader->context.gpr[reg::v0] = count;
    reader->context.pc = live.gpr[reg::ra];
    if (!switch_to_next_thread(live)) {
        reader->state = ThreadState::Running;
        live = reader->context;
        return;
    }
    const IoHandoffEntry entry{kernel.current_uid, live.pc};
    kernel.io_handoffs[reader_uid] = entry;
    orvix::set_post_dispatch_hook(release_io_handoff);
    if (handoff_diag_enabled()) {
        write_io_line("[io-handoff] arm worker=" + std::to_string(reader_uid) + " submitter=" +
                      std::to_string(entry.switched_to_uid) + " release_pc=" + orvix::format_hex32(entry.release_pc));
    }
}

void release_io_handoff(orvix::Runtime&, orvix::AllegrexContext&, std::uint32_t pc, std::uint32_t uid) {
    auto& handoffs = kernel.io_handoffs;
    if (handoffs.empty()) {
        return;
    }
    for (auto it = handoffs.begin(); it != handoffs.end();) {
        const IoHandoffEntry& entry = it->second;
        // A thread switched to that was deleted before its next dispatch would never match: its readers go too.
        const bool matched = entry.switched_to_uid == uid && entry.release_pc == pc;
        if (!matched && kernel.threads.contains(entry.switched_to_uid)) {
            ++it;
            continue;
        }
        const std::uint32_t reader_uid = it->first;
        const auto reader = kernel.threads.find(reader_uid);
        if (reader != kernel.threads.end() && reader->second.state == ThreadState::Parked) {
            if (handoff_diag_enabled()) {
                write_io_line("[io-handoff] release worker=" + std::to_string(reader_uid) +
                              " release_pc=" + orvix::format_hex32(pc));
            }
            make_thread_ready(reader_uid, reader->second.context);
        }
        it = handoffs.erase(it);
    }
    orvix::set_post_dispatch_hook(handoffs.empty() ? nullptr : release_io_handoff);
}

} // namespace mox
