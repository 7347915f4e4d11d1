/*
 * Answers calls for the volatile memory area, the power lock, sub-interrupt handlers, modules and
 * the disc drive by reading and changing flags and tables in the shared kernel state. Each handler
 * takes its arguments from the registers from a0 on and leaves its result in v0. Tables follow a
 * fixed order of calls: a handler is registered before it can be enabled, and a module is loaded
 * before it can be started, stopped or unloaded. No handler switches threads itself.
 */
#include "hle/kernel/system_modules.h"

#include "hle/kernel/callback_calls.h"
#include "hle/kernel/kernel_errors.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/runtime.h"

#include <cstdio>

namespace mox {

using orvix::AllegrexContext;
using orvix::Runtime;
namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t volatile_area = 0x08400000;
// 4 MiB, so the area runs from 0x08400000 to 0x087FFFFF.
constexpr std::uint32_t volatile_area_size = 0x400000;
// Valid interrupt numbers are 0 to 66.
constexpr std::uint32_t interrupt_count = 67;
constexpr std::uint32_t umd_present = 1;
constexpr std::uint32_t umd_drive_ready = 0x32; // present, ready and readable

// Start and stop write 0 to a status word the guest passes, when it lies in guest memory.
void write_module_status(orvix::GuestMemory& m, std::uint32_t status) {
    // Address 0 means that the guest wants no status; an address outside guest memory is ignored
    // without an error.
    if (status != 0 && m.is_valid_range(status, 4)) {
        m.write32(status, 0);
    }
}

} // namespace

void volatile_mem_lock(Runtime& rt, AllegrexContext& ctx) {
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t address_out = ctx.gpr[reg::a1];
    const std::uint32_t size_out = ctx.gpr[reg::a2];
    if (ctx.gpr[reg::a0] != 0) {
        ctx.gpr[reg::v0] = error_invalid_argument;
        return;
    }
    // The lock is tested before the pointers, so a second lock reports busy even when its output
    // addresses are bad.
    if (kernel.volatile_mem_locked) {
        ctx.gpr[reg::v0] = error_busy;
        return;
    }
    // All ranges are tested before the first write, so a refused call leaves guest memory and the
    // lock as they were.
    if (!m.is_valid_range(volatile_area, volatile_area_size) || !m.is_valid_range(address_out, 4) ||
        !m.is_valid_range(size_out, 4)) {
        ctx.gpr[reg::v0] = error_illegal_address;
        return;
    }
    m.write32(address_out, volatile_area);
    m.write32(size_out, volatile_area_size);
    // The whole area is cleared on every successful lock; what an earlier holder left there does
    // not survive.
    m.zero(volatile_area, volatile_area_size);
    kernel.volatile_mem_locked = true;
    ctx.gpr[reg::v0] = 0;
}

void sceKernelVolatileMemUnlock(Runtime&, AllegrexContext& ctx) {
    if (ctx.gpr[reg::a0] != 0) {
        ctx.gpr[reg::v0] = error_invalid_argument;
    } else if (!kernel.volatile_mem_locked) {
        ctx.gpr[reg::v0] = error_semaphore_zero;
    } else {
        // Only the flag changes here. The area keeps its contents until the next lock clears it.
        kernel.volatile_mem_locked = false;
        ctx.gpr[reg::v0] = 0;
    }
}

void power_lock(Runtime&, AllegrexContext& ctx) {
    // No state is kept, so locks are not counted and an unlock without a lock succeeds too.
    ctx.gpr[reg::v0] = ctx.gpr[reg::a0] != 0 ? error_invalid_argument : 0;
}

void sceKernelRegisterSubIntrHandler(Runtime&, AllegrexContext& ctx) {
    const std::uint32_t interrupt = ctx.gpr[reg::a0];
    const std::uint32_t sub_interrupt = ctx.gpr[reg::a1];
    const std::uint32_t handler = ctx.gpr[reg::a2];
    const std::uint32_t arg = ctx.gpr[reg::a3];
    if (interrupt >= interrupt_count || handler == 0) {
        ctx.gpr[reg::v0] = error_illegal_interrupt;
        return;
    }
    // A taken slot is left as it is and the call fails, so a handler has to be released before
    // another can replace it. The new entry starts disabled and needs sceKernelEnableSubIntr.
    if (!kernel.sub_intr_handlers
             .try_emplace(sub_intr_key(interrupt, sub_interrupt), SubIntrHandler{handler, arg, false})
             .second) {
        ctx.gpr[reg::v0] = error_handler_exists;
        return;
    }
    std::fprintf(stderr, "[mox] RegisterSubIntrHandler intr=%u sub=%u handler=0x%x arg=0x%x\n", interrupt,
                 sub_interrupt, handler, arg);
    ctx.gpr[reg::v0] = 0;
}

void sceKernelReleaseSubIntrHandler(Runtime&, AllegrexContext& ctx) {
    // The enabled flag goes with the entry, so a handler registered again in this slot starts
    // disabled.
    const bool erased = kernel.sub_intr_handlers.erase(sub_intr_key(ctx.gpr[reg::a0], ctx.gpr[reg::a1])) != 0;
    ctx.gpr[reg::v0] = erased ? 0 : error_handler_not_found;
}

void sceKernelEnableSubIntr(Runtime&, AllegrexContext& ctx) {
    const auto it = kernel.sub_intr_handlers.find(sub_intr_key(ctx.gpr[reg::a0], ctx.gpr[reg::a1]));
    if (it == kernel.sub_intr_handlers.end()) {
        ctx.gpr[reg::v0] = error_handler_not_found;
        return;
    }
    // Enabling a handler twice succeeds and changes nothing.
    it->second.enabled = true;
    ctx.gpr[reg::v0] = 0;
}

void sceKernelLoadModuleByID(Runtime&, AllegrexContext& ctx) {
    // The file only has to be open; it is not read here.
    if (!kernel.io_state->open_files.contains(ctx.gpr[reg::a0])) {
        ctx.gpr[reg::v0] = error_bad_file_descriptor;
        return;
    }
    const std::uint32_t uid = kernel.next_module_uid++;
    // The value is the module's state: 0 for loaded or stopped, 1 for started. Loading the same
    // file twice gives two uids.
    kernel.modules.emplace(uid, 0);
    ctx.gpr[reg::v0] = uid;
}

void sceKernelStartModule(Runtime& rt, AllegrexContext& ctx) {
    const auto it = kernel.modules.find(ctx.gpr[reg::a0]);
    if (it == kernel.modules.end()) {
        ctx.gpr[reg::v0] = error_unknown_module;
        return;
    }
    write_module_status(rt.memory, ctx.gpr[reg::a3]);
    // The old state is not tested, so starting a started module succeeds again.
    it->second = 1;
    // A start answers with the module's uid, while a stop answers with 0.
    ctx.gpr[reg::v0] = ctx.gpr[reg::a0];
}

void sceKernelStopModule(Runtime& rt, AllegrexContext& ctx) {
    const auto it = kernel.modules.find(ctx.gpr[reg::a0]);
    if (it == kernel.modules.end()) {
        ctx.gpr[reg::v0] = error_unknown_module;
        return;
    }
    write_module_status(rt.memory, ctx.gpr[reg::a3]);
    it->second = 0;
    ctx.gpr[reg::v0] = 0;
}

void sceKernelUnloadModule(Runtime&, AllegrexContext& ctx) {
    // The state is not tested, so a started module can be unloaded without a stop. Unloading twice
    // fails the second time, because the entry is gone.
    ctx.gpr[reg::v0] = kernel.modules.erase(ctx.gpr[reg::a0]) != 0 ? 0 : error_unknown_module;
}

void sceUmdCheckMedium(Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = umd_present; }

void sceUmdGetDriveStat(Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = umd_drive_ready; }

void sceUmdActivate(Runtime&, AllegrexContext& ctx) {
    kernel.umd_activated = true;
    // Activating again while this flag is set sends no second notification.
    if (!kernel.umd_callback_notified) {
        notify_umd_callbacks();
    }
    ctx.gpr[reg::v0] = 0;
}

} // namespace mox
