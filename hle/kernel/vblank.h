#pragma once

#include "runtime/allegrex_context.h"

namespace orvix {
class Runtime;
}

namespace mox {

// The switches of the vertical-blank wait. Each is on when its variable is present, whatever the value, except
// ge_async, which is off only for exactly "0".
struct VblankSwitches {
    bool uncapped = false;    // MOX_UNCAPPED: no host pacing at all
    bool no_skip = false;     // MOX_NO_VBLANK_SKIP: a late host never skips vertical blanks
    bool fixed_delay = false; // MOX_VBLANK_FIXED_DELAY: the guest thread always sleeps a whole period
    bool ge_async = true;     // MOX_GE_ASYNC: presents run on the GE worker
};

// The switches as the environment holds them now; wait_vblank reads them once.
VblankSwitches read_vblank_switches();

// sceDisplayWaitVblank and sceDisplayWaitVblankStart: counts the vertical blank, hands the display to the present
// step, pumps the window, ticks host audio, paces the host to 59.94 Hz and parks the guest thread until the next
// vertical blank of guest time (or lets a pending GE finish callback or the VBlank handler run on it first).
void wait_vblank(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

inline constexpr const char* stop_display_window_closed = "Display window closed";

} // namespace mox
