#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace mox {

// What a thread is running on behalf of the kernel, and what the return through guest address 4 does.
enum class FrameKind : std::uint32_t {
    CallbackFrame = 0,   // a guest callback; the interrupted call returns 1
    MpegRingFrame = 1,   // the MPEG ring-buffer callback; ring bookkeeping, then v0 = max(result, 0)
    GeCallbackFrame = 2, // a GE finish callback; the interrupted delay or vertical-blank wait resumes
    VblankFrame = 3,     // the VBlank sub-interrupt handler; the interrupted call returns 0
};

// The registers of a thread saved while it runs kernel-started guest code.
struct ThreadFrame {
    orvix::AllegrexContext context{};
    std::uint32_t tag = 0; // callback uid (CallbackFrame), GE callback id (GeCallbackFrame)
    FrameKind kind = FrameKind::CallbackFrame;
    std::uint32_t ring_address = 0;    // the guest's ring-buffer record (MpegRingFrame)
    std::uint32_t resume_delay_us = 0; // what the interrupted wait still had to run (GeCallbackFrame)
    std::uint8_t flags = 0;            // bit 0: the interrupted wait was a vertical-blank wait
};

// A GE finish callback waiting for its thread's next delay or vertical-blank wait.
struct PendingGeCallback {
    std::uint32_t id = 0;
    std::uint32_t function = 0;
    std::uint32_t finish_arg = 0;   // a0: the list's FINISH data
    std::uint32_t callback_arg = 0; // a1: the finish argument registered with the callback
    std::uint64_t list_jobs = 0;    // GE list jobs that must have run before it starts (its list's among them)
};

} // namespace mox
