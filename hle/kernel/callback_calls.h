#pragma once

#include "runtime/allegrex_context.h"

namespace orvix {
class Runtime;
}

namespace mox {

// ThreadManForUser guest callbacks. A notified callback runs on its owner thread at the thread's next
// sceKernelCheckCallback or sceKernelDelayThreadCB.
void sceKernelCreateCallback(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelDeleteCallback(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelCheckCallback(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// The one drive notification: every callback named "UMDCallback" gets notify count 1 and argument 6, and when there
// was one the notification counts as given. Callers test umd_callback_notified first.
void notify_umd_callbacks();

} // namespace mox
