#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// ThreadManForUser event flags. Waits never time out; the CB form delivers no callbacks.
void sceKernelCreateEventFlag(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelDeleteEventFlag(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelSetEventFlag(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelClearEventFlag(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// sceKernelWaitEventFlag and sceKernelWaitEventFlagCB.
void wait_event_flag(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelPollEventFlag(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// Counters of the event-flag diagnostics, process-wide and never reset during a run.
struct EventFlagDiagCounters {
    std::uint32_t stream_events = 0;     // "[stream]" lines (MOX_STREAM_DIAG)
    std::uint64_t umd_waits_matched = 0; // waits on "UmdStreamEventFlag" (MOX_WAIT_DIAG)
    std::uint64_t umd_waits_blocked = 0;
    std::uint64_t polls = 0; // polls of any flag (MOX_POLL_DIAG)
};
extern EventFlagDiagCounters event_flag_diag_counters;

} // namespace mox
