#pragma once

#include "runtime/allegrex_context.h"

namespace orvix {
class Runtime;
}

namespace mox {

// The small system modules, answered by bookkeeping in the kernel state; none of them blocks.

// sceSuspendForUser: the volatile memory area and the power lock.
// sceKernelVolatileMemLock and sceKernelVolatileMemTryLock: neither waits.
void volatile_mem_lock(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelVolatileMemUnlock(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// sceKernelPowerLock and sceKernelPowerUnlock.
void power_lock(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// InterruptManager: sub-interrupt handlers (the VBlank handler, interrupt 30 sub-interrupt 15, is the one that runs).
void sceKernelRegisterSubIntrHandler(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelReleaseSubIntrHandler(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelEnableSubIntr(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// ModuleMgrForUser: a table of module uids; no code is loaded or run.
void sceKernelLoadModuleByID(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelStartModule(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelStopModule(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelUnloadModule(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// sceUmdUser: the disc is always present and ready.
void sceUmdCheckMedium(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceUmdGetDriveStat(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceUmdActivate(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

} // namespace mox
