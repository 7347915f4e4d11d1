#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// ThreadManForUser: creating, starting, ending, deleting, suspending, resuming, prioritising, sleeping, waking and
// delaying guest threads. Arguments in a0..a3 and t0, result in v0.
void sceKernelCreateThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelStartThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelExitThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelExitDeleteThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelTerminateDeleteThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelDeleteThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelSuspendThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelResumeThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelGetThreadId(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelChangeThreadPriority(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelChangeCurrentThreadAttr(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// sceKernelSleepThread and sceKernelSleepThreadCB (which delivers no callbacks).
void sleep_thread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelWakeupThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelCancelWakeupThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelWaitThreadEnd(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelDelayThread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceKernelDelayThreadCB(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// Drops every waiter entry of uid (semaphores, event flags, thread ends) without waking anyone, and every callback
// uid owns.
void remove_from_wait_lists(std::uint32_t uid);

inline constexpr const char* stop_deadlock_sleeping = "PSP scheduler deadlock: every thread is sleeping";
inline constexpr const char* stop_thread_wait_deadlock_prefix = "PSP thread wait deadlock on uid ";

} // namespace mox
