#pragma once

#include "ge/present_renderer.h"
#include "hle/kernel/present_request.h"

#include <atomic>
#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// Which guest buffer is the picture and at what size: the render target (rt, rt_stride) when it is another buffer
// than the display's (addresses compared without the cache-mirror bits) and not switched off, with the game's render
// size when that is plausible; otherwise the display buffer at the display mode's size.
struct PictureChoice {
    std::uint32_t address = 0;
    std::uint32_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool render_target = false;
};
PictureChoice choose_picture(const PresentRequest& request, std::uint32_t rt, std::uint32_t rt_stride,
                             bool render_target_allowed);

// Shows one picture for a vertical-blank wait: the GPU frame (directly through the swap chain, or its readback drawn
// with GDI) while one is current, else the guest buffer drawn with GDI. The picture is the GE's render target when it
// differs from the display buffer, else the display buffer.
void present_frame(orvix::Runtime& rt, const PresentRequest& request);

// The GE job of an asynchronous present: present_frame, then present_pending goes down by one.
void present_job(orvix::Runtime& rt, const PresentRequest& request);

// The present step's state, touched only by the thread that runs presents.
struct PresentStepState {
    bool gpu_frame_holding = false;         // a GPU frame was shown recently and still counts as the picture
    std::uint64_t stale_present_count = 0;  // presents without a new GPU frame while holding
    std::uint64_t missed_present_count = 0; // presents from the guest buffer
    std::uint32_t last_logged_buffer = 0;
    std::uint64_t diag_gpu_presents = 0;
    std::uint64_t diag_software_presents = 0;
    double timestep_sum = 0.0;
    std::uint32_t timestep_count = 0;
    std::int64_t timestep_last_ns = 0; // 0: not started
};
PresentStepState& present_step_state();

// Nanoseconds spent ending GPU frames since the realtime-speed report last took them.
extern std::atomic<std::uint64_t> present_time_ns;

// Holding ends after this many presents in a row without a new GPU frame.
inline constexpr std::uint64_t gpu_frame_hold_presents = 5;

} // namespace mox
