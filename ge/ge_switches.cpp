/*
 * Reads the GE switches from the environment; ge_switches does so once, on its first call, and
 * then hands out the same changeable object, which fps_cap_setting reads too.
 */
#include "ge/ge_switches.h"

#include "base/env_switch.h"

namespace mox {

GeSwitches read_ge_switches() {
    GeSwitches s;
    s.async = orvix::env_on_unless_zero("MOX_GE_ASYNC");
    s.fps_cap = orvix::env_decimal_prefix("MOX_FPS_CAP");
    s.draw_vblank_lists = orvix::env_present("MOX_DRAW_VBLANK_LISTS");
    s.no_frame_split = orvix::env_present("MOX_GE_NO_FRAME_SPLIT");
    s.render_diag = orvix::env_present("MOX_GE_RENDER_DIAG");
    return s;
}

GeSwitches& ge_switches() {
    static GeSwitches s = read_ge_switches();
    return s;
}

std::uint64_t fps_cap_setting() { return ge_switches().fps_cap; }

} // namespace mox
