#pragma once

#include "runtime/allegrex_context.h"

namespace orvix {
class Runtime;
}

namespace mox {

// Guest memory: SysMemUserForUser partition blocks and the fixed-length pools of ThreadManForUser, taken from the
// bottom of the free gap (heap_top) while thread stacks take its top. None of these blocks.
void sceKernelMaxFreeMemSize(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelAllocPartitionMemory(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelGetBlockHeadAddr(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelFreePartitionMemory(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelCreateFpl(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelAllocateFpl(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// Forwards to the handler registered for sceKernelAllocateFpl.
void sceKernelTryAllocateFpl(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelFreeFpl(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelDeleteFpl(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

} // namespace mox
