#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// The sceGe_user calls. Lists run on the GE worker (or inline with MOX_GE_ASYNC "0"), one at a time: an enqueue first
// waits until the previous list has run. The stall address is never honoured and a callback's signal function is
// never called.

// v0 = 0x00200000, the size of EDRAM.
void sceGeEdramGetSize(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// v0 = 0x04000000, where EDRAM starts.
void sceGeEdramGetAddr(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 list address, a2 callback id (a1 stall address and a3 list arguments are ignored); v0 = the list's id. A list
// enqueued from the VBlank handler is not drawn (unless MOX_DRAW_VBLANK_LISTS). When the list has a FINISH and the
// callback has a finish function, the callback is queued for the calling thread's next delay or vertical-blank wait.
void sceGeListEnQueue(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// Waits until the GE is idle; v0 = 0.
void sceGeDrawSync(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 the guest's 16-byte record {signal function, signal argument, finish function, finish argument}; v0 = its id.
void sceGeSetCallback(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 callback id; v0 = 0.
void sceGeUnsetCallback(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

inline constexpr std::uint32_t ge_edram_address = 0x04000000;
inline constexpr std::uint32_t ge_edram_size = 0x00200000;
inline constexpr std::uint32_t ge_error_bad_callback_record = 0x800200D3; // null or not wholly in guest memory
inline constexpr std::uint32_t ge_error_unknown_callback = 0x80000100;

} // namespace mox
