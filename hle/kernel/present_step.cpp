/*
 * Puts one picture on screen for a vertical-blank wait and keeps the counts behind its diagnostic
 * lines. present_frame picks a guest buffer with choose_picture, names it to the renderer, ends
 * the GPU frame, and then takes the first path that applies: direct present, GPU readback through
 * GDI, or the guest buffer through GDI. What carries over between presents sits in a single
 * PresentStepState without a lock, so presents must not run on two threads at once. present_job
 * runs the same step for a queued present.
 */
#include "hle/kernel/present_step.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "ge/ge_list_job.h"
#include "ge/ge_registers.h"
#include "ge/ge_worker.h"
#include "hle/kernel/game_addresses.h"
#include "platform/services.h"
#include "runtime/guest_memory.h"
#include "runtime/runtime.h"
#include "shell/gdi_present.h"

#include <cstring>
#include <iostream>
#include <span>
#include <sstream>
#include <string>

namespace mox {

std::atomic<std::uint64_t> present_time_ns{0};

namespace {

constexpr std::uint32_t stats_interval = 120;
constexpr std::uint64_t missed_line_every = 300;
constexpr std::uint64_t missed_lines_first = 5;

bool no_render_target() {
    // Looked up on the first call and kept, so a later change of the variable has no effect.
    // present_diag below asks again each time.
    static const bool off = orvix::env_present("MOX_NO_PRESENT_RENDER_TARGET");
    return off;
}

bool timestep_diag() {
    static const bool on = orvix::env_present("MOX_TIMESTEP_DIAG");
    return on;
}

bool present_diag() { return orvix::env_present("MOX_PRESENT_DIAG"); }

const char* bit(bool b) { return b ? "1" : "0"; }

void timestep_step(const orvix::GuestMemory& memory, PresentStepState& s) {
    if (!memory.is_valid_range(game_timestep, 4)) {
        return;
    }
    const std::uint32_t word = memory.read32(game_timestep);
    float step;
    // Copies the bits of the guest word into a float; a cast would convert the integer's value
    // instead.
    std::memcpy(&step, &word, sizeof step);
    const std::int64_t now = platform::clock().now_ns();
    // The first sample only starts the clock: seconds is then 0, so no line is printed.
    if (s.timestep_last_ns == 0) {
        s.timestep_last_ns = now;
    }
    s.timestep_sum += step;
    s.timestep_count += 1;
    const double seconds = static_cast<double>(now - s.timestep_last_ns) / 1e9;
    // At least one second and one sample are certain here, so neither division meets a zero. 60
    // samples summing to 50 in 1.0 s print fps=60 and per_second=50.
    if (seconds >= 1.0) {
        std::ostringstream line;
        line << "[timestep] fps=" << s.timestep_count / seconds << " avg=" << s.timestep_sum / s.timestep_count
             << " per_second=" << s.timestep_sum / seconds << " (50 = real time)\n";
        std::cerr << line.str();
        s.timestep_last_ns = now;
        s.timestep_sum = 0.0;
        s.timestep_count = 0;
    }
}

// Counts one present for the statistics line (MOX_PRESENT_DIAG).
void count_present(PresentRenderer& renderer, PresentStepState& s, bool gpu) {
    if (!present_diag()) {
        return;
    }
    (gpu ? s.diag_gpu_presents : s.diag_software_presents) += 1;
    // Both kinds count together, so 100 GPU and 20 software presents give a line at the 120th.
    if ((s.diag_gpu_presents + s.diag_software_presents) % stats_interval != 0) {
        return;
    }
    const std::span<const std::uint8_t> bytes = renderer.readback().bytes;
    std::uint64_t non_black = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        // Counts pixels of four bytes with a non-zero colour byte; the fourth byte is ignored, so
        // opaque black stays black.
        non_black += (bytes[i] | bytes[i + 1] | bytes[i + 2]) != 0;
    }
    std::cerr << "[present] gpu=" + std::to_string(s.diag_gpu_presents) +
                     " software=" + std::to_string(s.diag_software_presents) +
                     " direct=" + bit(renderer.direct_present_active()) +
                     " readback_bytes=" + std::to_string(bytes.size()) + " non_black=" + std::to_string(non_black) +
                     "\n";
}

} // namespace

PictureChoice choose_picture(const PresentRequest& request, std::uint32_t rt, std::uint32_t rt_stride,
                             bool render_target_allowed) {
    PictureChoice c;
    // A stride of 0 means there is no usable render target, whatever its address.
    c.render_target = render_target_allowed && rt_stride != 0 &&
                      (rt & orvix::guest_address_mask) != (request.framebuffer_address & orvix::guest_address_mask);
    c.address = c.render_target ? rt : request.framebuffer_address;
    c.stride = c.render_target ? rt_stride : request.stride;
    c.width = request.width;
    c.height = request.height;
    // The row must fit in the stride: 480x272 with stride 512 is taken, while a width of 0 or 600
    // keeps the display mode's size.
    if (c.render_target && request.game_render_width >= 240 && request.game_render_width <= c.stride &&
        request.game_render_height >= 136 && request.game_render_height <= 512) {
        c.width = request.game_render_width;
        c.height = request.game_render_height;
    }
    return c;
}

PresentStepState& present_step_state() {
    static PresentStepState s;
    return s;
}

void present_frame(orvix::Runtime& rt, const PresentRequest& request) {
    PresentStepState& s = present_step_state();
    PresentRenderer& renderer = present_renderer();
    if (timestep_diag()) {
        timestep_step(rt.memory, s);
    }

    const std::uint32_t target = ge_framebuffer_address();
    const PictureChoice picture = choose_picture(request, target, ge_framebuffer_stride(), !no_render_target());
    const std::uint32_t address = picture.address;
    const std::uint32_t stride = picture.stride;
    // Logs only when the buffer changes, not on each present.
    if (present_diag() && address != s.last_logged_buffer) {
        s.last_logged_buffer = address;
        std::cerr << "[present] buffer=" + orvix::format_hex32(address) + " stride=" + std::to_string(stride) +
                         " display_fb=" + orvix::format_hex32(request.framebuffer_address) +
                         " render_target=" + orvix::format_hex32(target) + "\n";
    }
    const std::uint32_t width = picture.width;
    const std::uint32_t height = picture.height;
    // Comes before end_frame, so that the frame is ended with this picture's address and size
    // already set.
    renderer.set_display_framebuffer(address, width, height);

    platform::Clock& clock = platform::clock();
    const std::int64_t begin = clock.now_ns();
    const bool shown = renderer.end_frame(request.vblank);
    present_time_ns.fetch_add(static_cast<std::uint64_t>(clock.now_ns() - begin));
    // Lowered before the paths split, so that no early return below can skip it.
    list_ran_this_frame.store(false);

    // A new GPU frame restarts the hold. Without one, four presents in a row still count as GPU
    // and the fifth ends the hold, which bridges short gaps without flicker between the two
    // sources.
    if (shown) {
        s.gpu_frame_holding = true;
        s.stale_present_count = 0;
    } else if (s.gpu_frame_holding && ++s.stale_present_count == gpu_frame_hold_presents) {
        s.gpu_frame_holding = false;
        std::cerr << "[present] gpu frame stopped, falling back to the guest buffer vblank=" +
                         std::to_string(request.vblank) + "\n";
    }
    const bool gpu = s.gpu_frame_holding;

    if (renderer.direct_present_active()) {
        renderer.mark_frame_shown();
        count_present(renderer, s, true);
        return;
    }
    if (gpu && renderer.native_backend()) {
        const PresentRenderer::Readback readback = renderer.readback();
        // An empty readback falls through to the guest buffer even while the hold lasts.
        if (!readback.bytes.empty()) {
            present_rgba_frame_gdi(readback.bytes, readback.width, readback.height);
            renderer.mark_frame_shown();
            count_present(renderer, s, true);
            return;
        }
    }
    count_present(renderer, s, false);
    s.missed_present_count += 1;
    // Prints misses 1 to 5, then 300, 600 and so on, since a long run of misses would flood the
    // log.
    if (s.missed_present_count <= missed_lines_first || s.missed_present_count % missed_line_every == 0) {
        std::cerr << "[present] no gpu frame shown missed=" + std::to_string(s.missed_present_count) +
                         " ready=" + bit(shown) + " holding=" + bit(s.gpu_frame_holding) +
                         " vblank=" + std::to_string(request.vblank) + "\n";
    }
    present_guest_framebuffer_gdi(rt.memory, address, stride, request.pixel_format, width, height);
}

void present_job(orvix::Runtime& rt, const PresentRequest& request) {
    present_frame(rt, request);
    // Goes down only after the picture is done, so a lower count means a finished present. Each
    // queued job needs one matching increment.
    present_pending.fetch_sub(1);
}

} // namespace mox
