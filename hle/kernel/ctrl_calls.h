#pragma once

#include "runtime/allegrex_context.h"

namespace orvix {
class Runtime;
}

namespace mox {

// The sceCtrl calls: the two sampling setters only keep their value; a read takes one host input sample.

// a0 cycle, stored unchecked; the previous cycle.
void sceCtrlSetSamplingCycle(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 mode 0 or 1; the previous mode, or 0x80000107 for another mode.
void sceCtrlSetSamplingMode(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a0 records, a1 count 0..64: count identical 16-byte records of one sample (time stamp, buttons, analog X and Y,
// right analog 128 and 128, 4 reserved bytes of 0); 0 for a count of 0; 0x80000103 for a larger count or a buffer
// outside guest memory, which is left untouched.
void sceCtrlReadBufferPositive(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// The sampling cycle and mode of a process that has not called them (tests start from it).
void reset_ctrl_state();

} // namespace mox
