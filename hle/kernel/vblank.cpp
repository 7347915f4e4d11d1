/*
 * Takes a guest thread's wait for the vertical blank through counting, presenting, host upkeep and
 * parking. The display state is copied into a PresentRequest, which is presented at once or queued
 * for the GE worker, with present_pending keeping a second present from piling up behind the
 * first. Host pacing may then move guest time forward, so the length of the guest's sleep is
 * worked out last, from the clock as pacing left it. A closed window ends the run before pacing
 * and parking.
 */
#include "hle/kernel/vblank.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "ge/ge_worker.h"
#include "ge/realtime_speed_counters.h"
#include "hle/kernel/frame_pacing.h"
#include "hle/kernel/game_addresses.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/present_step.h"
#include "hle/kernel/realtime_speed.h"
#include "hle/kernel/scheduler.h"
#include "hle/kernel/thread_frames.h"
#include "hle/kernel/wall_clock.h"
#include "hle/media/audio_host.h"
#include "platform/services.h"
#include "runtime/runtime.h"
#include "shell/main_window.h"
#include "shell/pc_profile.h"
#include "shell/ram_dump.h"

#include <iostream>
#include <string>

namespace mox {

namespace reg = orvix::reg;

namespace {

// The limit's clock is read when the shared check count reaches a multiple of 64. The time tick
// raises the same count, so this is not every 64th vertical blank.
constexpr std::uint64_t wall_clock_mask = 63;

const VblankSwitches& switches() {
    static const VblankSwitches s = read_vblank_switches();
    return s;
}

void write_tick_line(orvix::Runtime& rt, const orvix::AllegrexContext& ctx) {
    const orvix::GuestMemory& m = rt.memory;
    std::string line = "[tick] WaitVblank uid=" + std::to_string(static_cast<std::int32_t>(kernel.current_uid)) +
                       " ra=" + orvix::format_hex32(ctx.gpr[reg::ra]) +
                       " vblank=" + std::to_string(kernel.clock.vblank_count) +
                       " fb=" + orvix::format_hex32(kernel.display.framebuffer_address);
    if (kernel.current_uid == traced_thread_uid && m.is_valid_range(stream_gate_word, 4) &&
        m.is_valid_range(stream_gate_counter, 4)) {
        line += " gate0x6920=" + orvix::format_hex32(m.read32(stream_gate_word)) +
                " gate0x6950=" + orvix::format_hex32(m.read32(stream_gate_counter)) +
                " skip691c=" + std::to_string(m.read8(stream_gate_flag_a)) +
                " skip691d=" + std::to_string(m.read8(stream_gate_flag_b));
    }
    line += '\n';
    std::cerr << line;
}

PresentRequest build_request(const orvix::Runtime& rt) {
    PresentRequest request;
    request.vblank = kernel.clock.vblank_count;
    request.framebuffer_address = kernel.display.framebuffer_address;
    request.stride = kernel.display.stride;
    request.pixel_format = kernel.display.pixel_format;
    request.width = kernel.display.width;
    request.height = kernel.display.height;
    // Width and height are two adjacent words. If they are not in guest memory, the request keeps
    // its default render size.
    if (rt.memory.is_valid_range(game_render_size, 8)) {
        request.game_render_width = rt.memory.read32(game_render_size);
        request.game_render_height = rt.memory.read32(game_render_size + 4);
    }
    return request;
}

void hand_to_present_step(orvix::Runtime& rt, const PresentRequest& request) {
    if (!switches().ge_async) {
        present_frame(rt, request);
        return;
    }
    if (present_pending.load() != 0) {
        return; // the previous present is still queued: this one is dropped
    }
    // Raised before the job is posted, so that the worker cannot run the job while the count still
    // leaves it out.
    present_pending.fetch_add(1);
    orvix::Runtime* runtime = &rt;
    // The request is captured by value because the caller's copy is gone by the time the job runs.
    // The Runtime is captured by pointer and must outlive the job.
    post_ge_job([runtime, request] { present_job(*runtime, request); });
}

void pace_host() {
    platform::Clock& clock = platform::clock();
    const std::int64_t begin = clock.now_ns();
    if (!switches().uncapped) {
        const PacingStep step = pace_frame(next_frame_deadline_ns, clock.now_ns(), !switches().no_skip);
        // A wait_until of 0 means that no wait is needed.
        if (step.wait_until != 0) {
            wait_until_ns(step.wait_until);
        }
        // Time and count move together: two skipped vertical blanks add two periods and 2 to the
        // count, so guest time keeps its place within the period.
        kernel.clock.time_us += step.skipped_vblanks * vblank_period_us;
        kernel.clock.vblank_count += step.skipped_vblanks;
    }
    throttle_time_ns.fetch_add(static_cast<std::uint64_t>(clock.now_ns() - begin));
}

void park_until_next_vblank(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    // The normal delay reaches to the next multiple of the period: 100 us past a multiple, it is
    // the period less 100. Exactly on a multiple it is a whole period, never 0, so the thread
    // always sleeps.
    const auto delay = static_cast<std::uint32_t>(
        switches().fixed_delay ? vblank_period_us : vblank_period_us - kernel.clock.time_us % vblank_period_us);
    // The three ways to park are tried in this order, and each gets the same delay. A true result
    // means the thread has been dealt with, and going on would park it twice.
    if (deliver_ge_callback(ctx, delay, true)) {
        return;
    }
    if (inject_vblank_interrupt(rt, ctx, delay)) {
        return;
    }
    delay_current_thread(rt, ctx, delay, 0);
}

} // namespace

VblankSwitches read_vblank_switches() {
    VblankSwitches s;
    s.uncapped = orvix::env_present("MOX_UNCAPPED");
    s.no_skip = orvix::env_present("MOX_NO_VBLANK_SKIP");
    s.fixed_delay = orvix::env_present("MOX_VBLANK_FIXED_DELAY");
    s.ge_async = orvix::env_on_unless_zero("MOX_GE_ASYNC");
    return s;
}

void wait_vblank(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    // Counted first, so that the RAM dump, the log lines and the present request all carry the
    // number of this vertical blank.
    kernel.clock.vblank_count += 1;
    check_wall_clock_limit(rt, wall_clock_mask);
    if (pc_profile_has_counts() && poll_p_key_pressed()) {
        reset_pc_profile();
        hang_line_count = 1;
        std::cerr << "[mox-profile] reset at vblank " + std::to_string(kernel.clock.vblank_count) + "\n";
    }
    dump_ram_at_vblank(rt, kernel.clock.vblank_count);
    if (orvix::env_present("MOX_TICK_DIAG")) {
        write_tick_line(rt, ctx);
    }
    hand_to_present_step(rt, build_request(rt));
    pump_messages();
    if (window_close_requested()) {
        // Queued presents hold a pointer to the Runtime, so the worker is drained before the run
        // is stopped.
        wait_ge_idle();
        rt.stop(stop_display_window_closed);
        return;
    }
    // Audio gets the guest time as it stands before pace_host may add skipped periods.
    audio_host_tick(kernel.clock.time_us);
    pace_host();
    if (realtime_speed_diag_enabled()) {
        realtime_speed_report(rt);
    }
    park_until_next_vblank(rt, ctx);
}

} // namespace mox
