#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// Guest addresses of the two pseudo-return functions.
inline constexpr std::uint32_t thread_return_address = 0;
inline constexpr std::uint32_t callback_return_address = 4;

// Registered at guest address 0: the return of a thread's entry function ends the thread.
void psp_thread_return(orvix::Runtime& rt, orvix::AllegrexContext& live);

// Registered at guest address 4: the return of kernel-started guest code restores the thread's saved frame and
// finishes the call it interrupted.
void psp_callback_return(orvix::Runtime& rt, orvix::AllegrexContext& live);

// The producers below rewrite live to enter guest code when they return true; the calling handler must then
// return at once without touching v0 or pc.

// Starts one notified callback of the current thread (the interrupted call later returns 1).
bool deliver_callback(orvix::AllegrexContext& live);

// Starts the oldest pending GE finish callback of the current thread, once the GE worker has run its list; the
// interrupted wait of remaining_us resumes when it returns.
bool deliver_ge_callback(orvix::AllegrexContext& live, std::uint32_t remaining_us, bool vblank_wait);

// Delays the current thread by delay_us and makes it run the VBlank sub-interrupt handler when it wakes.
bool inject_vblank_interrupt(orvix::Runtime& rt, orvix::AllegrexContext& live, std::uint32_t delay_us);

// MOX_NO_DELAY_VBLANK, read once: a resumed plain delay never injects the VBlank handler.
bool no_delay_vblank();

// Guest microseconds between two vertical blanks.
inline constexpr std::uint64_t vblank_period_us = 16683;

inline constexpr const char* stop_callback_return_without_frame = "PSP callback return without a saved thread context";
inline constexpr const char* stop_deadlock_vblank = "PSP scheduler deadlock while waiting for the VBlank interrupt";

} // namespace mox
