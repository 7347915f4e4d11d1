/*
 * Records the guest's display settings in kernel.display and answers its vertical-blank queries
 * from kernel.clock. The setters validate all their arguments before storing anything, so a
 * refused call leaves the previous state in force. Waiting is handed on to wait_vblank.
 */
#include "hle/kernel/display_calls.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/thread_frames.h"
#include "hle/kernel/vblank.h"
#include "runtime/runtime.h"

#include <iostream>
#include <string>

namespace mox {

namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t max_mode_width = 480;
constexpr std::uint32_t max_mode_height = 272;
constexpr std::uint32_t max_pixel_format = 3;
constexpr std::uint32_t max_sync_mode = 1;

bool tick_diag() { return orvix::env_present("MOX_TICK_DIAG"); }

} // namespace

void sceDisplaySetMode(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    const std::uint32_t mode = ctx.gpr[reg::a0];
    const std::uint32_t width = ctx.gpr[reg::a1];
    const std::uint32_t height = ctx.gpr[reg::a2];
    // Subtracting 1 folds two tests into one: a width of 0 wraps to 0xFFFFFFFF and is refused,
    // while 480 becomes 479 and passes.
    if (mode != 0 || width - 1 >= max_mode_width || height - 1 >= max_mode_height) {
        ctx.gpr[reg::v0] = error_invalid_value;
        return;
    }
    kernel.display.width = width;
    kernel.display.height = height;
    ctx.gpr[reg::v0] = 0;
}

void sceDisplaySetFrameBuf(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    const std::uint32_t address = ctx.gpr[reg::a0];
    const std::uint32_t stride = ctx.gpr[reg::a1];
    const std::uint32_t format = ctx.gpr[reg::a2];
    const std::uint32_t sync = ctx.gpr[reg::a3];
    // Address 0 skips the range test and is stored like any other. For other addresses just the
    // first 4 bytes are tested, not the whole frame.
    if (address != 0 && !rt.memory.is_valid_range(address, 4)) {
        ctx.gpr[reg::v0] = error_invalid_framebuffer;
        return;
    }
    if (format > max_pixel_format || sync > max_sync_mode) {
        ctx.gpr[reg::v0] = error_invalid_value;
        return;
    }
    // Compares with the old address, so it must run before the store below; a guest that sets the
    // same buffer again logs nothing.
    if (tick_diag() && address != kernel.display.framebuffer_address) {
        std::cerr << "[tick] SetFrameBuf " + orvix::format_hex32(address) + " stride=" + std::to_string(stride) +
                         " fmt=" + std::to_string(format) + "\n";
    }
    kernel.display.framebuffer_address = address;
    kernel.display.stride = stride;
    kernel.display.pixel_format = format;
    ctx.gpr[reg::v0] = 0;
}

void sceDisplayIsVblank(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    // Derived from guest time alone, not from the vblank count. At 20,000 us the remainder is
    // 3,317 and the answer is 1; at 20,019 us it is 3,336 and the answer is 0.
    ctx.gpr[reg::v0] = kernel.clock.time_us % vblank_period_us < vblank_window_us ? 1 : 0;
}

void sceDisplayGetVcount(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (tick_diag()) {
        std::cerr << "[tick] GetVcount uid=" + std::to_string(static_cast<std::int32_t>(kernel.current_uid)) +
                         " a0=" + std::to_string(ctx.gpr[reg::a0]) + " s5=" + std::to_string(ctx.gpr[reg::s5]) +
                         " vblank=" + std::to_string(kernel.clock.vblank_count) + "\n";
    }
    ctx.gpr[reg::v0] = static_cast<std::uint32_t>(kernel.clock.vblank_count);
}

void sceDisplayWaitVblank(orvix::Runtime& rt, orvix::AllegrexContext& ctx) { wait_vblank(rt, ctx); }

} // namespace mox
