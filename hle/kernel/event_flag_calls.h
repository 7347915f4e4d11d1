#pragma once

#include "runtime/allegrex_context.h"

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

} // namespace mox
