#pragma once

#include <cstdint>

namespace mox {

// The GE queue's and executor's switches that are read once. MOX_GE_COUNT_DIAG and MOX_TICK_DIAG are looked up at
// every enqueue instead.
struct GeSwitches {
    bool async = true;              // MOX_GE_ASYNC: lists and presents run on the GE worker unless exactly "0"
    std::uint64_t fps_cap = 0;      // MOX_FPS_CAP: lists per second (decimal); 0 is no pacing
    bool draw_vblank_lists = false; // MOX_DRAW_VBLANK_LISTS set: lists enqueued from the VBlank handler are drawn
    bool no_frame_split = false;    // MOX_GE_NO_FRAME_SPLIT set: a second list never ends the renderer's frame
    bool render_diag = false;       // MOX_GE_RENDER_DIAG set: the executor's "[ge-render]" lines
};

// The switches as the environment has them now.
GeSwitches read_ge_switches();

// The switches read on first use and kept for the process. Tests may change them while no GE job runs.
GeSwitches& ge_switches();

// MOX_FPS_CAP as kept by ge_switches.
std::uint64_t fps_cap_setting();

} // namespace mox
