#pragma once

// The 21 sceSasCore handlers. Their PSP names begin with two underscores, which C++ keeps for itself, so here they go
// without them; the registration table carries the PSP names. Every call but sceSasInit takes the core address that
// sceSasInit was given in a0, and a voice index (0 to 31) in a1 where it has one.

#include "runtime/allegrex_context.h"

namespace orvix {
class Runtime;
}

namespace mox {

// a0 core, a1 grain, a2 maximum voices, a3 output mode, t0 sample rate.
void sceSasInit(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a2 VAG address, a3 size in bytes, t0 loop.
void sceSasSetVoice(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a2 noise clock (0 to 63).
void sceSasSetNoise(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a2 pitch (4,096 is 1.0).
void sceSasSetPitch(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a2 and a3 dry volumes, t0 and t1 effect sends.
void sceSasSetVolume(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a2 flags (bit 0 attack, 1 decay, 2 sustain, 3 release), a3, t0, t1 and t2 the rates.
void sceSasSetADSR(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a2 flags as above, a3, t0, t1 and t2 the curve modes.
void sceSasSetADSRmode(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a2 sustain level.
void sceSasSetSL(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a2 and a3 the two packed 16-bit envelope words.
void sceSasSetSimpleADSR(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceSasSetKeyOn(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceSasSetKeyOff(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a1 voice mask, a2 pause (non-zero) or resume.
void sceSasSetPause(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// v0 the mask of paused voices.
void sceSasGetPauseFlag(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// v0 the mask of voices that do not play.
void sceSasGetEndFlag(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// v0 the voice's envelope height.
void sceSasGetEnvelopeHeight(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// a1 effect type (-1 to 8).
void sceSasRevType(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a1 delay, a2 feedback (0 to 127 each).
void sceSasRevParam(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a1 and a2 effect volumes (0 to 4,096).
void sceSasRevEVOL(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a1 dry on, a2 wet on.
void sceSasRevVON(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// a1 output buffer: one grain, interleaved (mode 0) or in four planes (mode 1).
void sceSasCore(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// a1 buffer of one interleaved grain, mixed into at a2 and a3 volumes (4,096 keeps it as it is).
void sceSasCoreWithMix(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

} // namespace mox
