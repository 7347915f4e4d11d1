#pragma once

#include "runtime/allegrex_context.h"

namespace orvix {
class Runtime;
}

namespace mox {

// ThreadManForUser counting semaphores. Waits never time out; the CB form delivers no callbacks.
void sceKernelCreateSema(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelDeleteSema(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelSignalSema(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// sceKernelWaitSema and sceKernelWaitSemaCB.
void wait_sema(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelPollSema(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

} // namespace mox
