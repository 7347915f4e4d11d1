#pragma once

#include "runtime/allegrex_context.h"

namespace orvix {
class Runtime;
}

namespace mox {

// The sceUtility handlers: the savedata dialog's life (InitStart, Update, GetStatus, ShutdownStart), whose second
// Update runs the block's savedata operation; the system parameters; the network module loader.
void sceUtilitySavedataInitStart(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceUtilitySavedataUpdate(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceUtilitySavedataGetStatus(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceUtilitySavedataShutdownStart(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceUtilityGetSystemParamInt(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceUtilityGetSystemParamString(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceUtilityLoadNetModule(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

} // namespace mox
