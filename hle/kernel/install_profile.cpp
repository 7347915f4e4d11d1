/*
 * Brings the kernel state, the boot stack and the runtime's hooks to their starting values for a
 * run. The order counts: the thread table is emptied before the boot thread is entered, and the GE
 * worker is stopped before the tables after it are cleared. Creating the boot thread can throw, in
 * which case the later steps have not happened. The handlers are registered last, when the state
 * behind them has been reset.
 */
#include "hle/kernel/install_profile.h"

#include "base/env_switch.h"
#include "base/error.h"
#include "ge/ge_worker.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/profile_handlers.h"
#include "hle/kernel/thread_frames.h"
#include "hle/kernel/time_tick.h"
#include "hle/media/sas_registration.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"
#include "shell/game_patches.h"
#include "shell/pc_profile.h"
#include "translation/vfpu/vfpu_prefix.h"

#include <algorithm>
#include <utility>

namespace mox {

namespace reg = orvix::reg;

namespace {

// The two defaults match what a setting of 256 would give, since the increment is a quarter of the
// dispatch count: 256 / 4 = 64.
constexpr std::uint64_t default_tick_dispatches = 256;
constexpr std::uint64_t default_tick_increment_us = 64;

void create_boot_thread(orvix::Runtime& rt) {
    // Puts the limit under the boot stack, so that neither later thread stacks nor the rising heap
    // can reach into it.
    kernel.stack_low = boot_stack_bottom;
    orvix::GuestMemory& m = rt.memory;
    if (!m.is_valid_range(boot_stack_bottom, boot_stack_top - boot_stack_bottom)) {
        throw orvix::Error("Mox module_start stack falls outside PSP user RAM");
    }
    m.zero(boot_stack_bottom, boot_stack_top - boot_stack_bottom);
    // These words are written after the zeroing, which would otherwise wipe them. All but the
    // bottom one lie above the initial sp of 0x09FFFF00, so the boot thread's pushes, which go
    // downwards, do not overwrite them.
    m.write32_checked(boot_stack_bottom, 0);
    m.write32_checked(0x09FFFFC0, 0);
    m.write32_checked(0x09FFFFC8, boot_stack_bottom);
    m.write32_checked(0x09FFFFF8, 0xFFFFFFFF);
    m.write32_checked(0x09FFFFFC, 0xFFFFFFFF);

    // The boot thread is the current one, so its registers go straight into the live context.
    orvix::AllegrexContext& live = rt.context();
    live.gpr[reg::k0] = boot_initial_sp;
    live.gpr[reg::sp] = boot_initial_sp;
    // The VFPU reads operands through its prefix words: start them neutral, as after a prefix-free instruction.
    orvix::vfpu_reset_prefixes(live);

    ThreadRecord boot;
    boot.name = "module_start";
    boot.entry = 0;
    boot.priority = 0x20;
    boot.stack_size = 0x10000;
    boot.attr = 0;
    boot.stack_top = boot_stack_top;
    boot.stack_bottom = boot_stack_bottom;
    boot.initial_sp = boot_initial_sp;
    boot.state = ThreadState::Running;
    // Uid 0 lies below first_thread_uid and equals the reset current_uid, which lets
    // current_thread_record find this entry. emplace would keep an existing entry 0, so the table
    // has to be empty by now.
    kernel.threads.emplace(0, std::move(boot));
}

void reset_atrac_slots() {
    for (AtracSlot& slot : kernel.atrac_slots) {
        reset_atrac_slot(slot);
    }
}

void install_time_slice() {
    const auto text = orvix::env_value("ORVIX_TIME_TICK_DISPATCHES");
    // Unset and empty both mean the defaults; an explicit 0 is handled below and turns the tick
    // off.
    if (!text || text->empty()) {
        kernel.clock.tick_increment_us = default_tick_increment_us;
        orvix::set_time_slice(time_tick_hook, default_tick_dispatches);
        return;
    }
    const std::uint64_t n = orvix::parse_auto_base_prefix(*text);
    // A quarter of the dispatch count, but at least 1: a setting of 100 gives 25 us, while 1 to 3
    // would round down to 0 and leave guest time standing still at every tick.
    kernel.clock.tick_increment_us = std::max<std::uint64_t>(n / 4, 1);
    if (n != 0) {
        orvix::set_time_slice(time_tick_hook, n);
    } else {
        orvix::set_time_slice(nullptr, 0);
    }
}

} // namespace

// Resets member by member, as KernelState cannot be assigned. A member without a line here keeps
// its value from the run before, as realtime_speed_table and io_handoffs do on purpose, so a new
// per-run member needs its own reset.
void install_profile(orvix::Runtime& rt, std::uint32_t image_end) {
    KernelState& k = kernel;

    // 1. Thread tables.
    k.next_thread_uid = first_thread_uid;
    k.current_uid = 0;
    // Starts at the very top; create_boot_thread then lowers it to the bottom of the boot stack.
    k.stack_low = boot_stack_top;
    k.ready_seq = 1;
    k.delay_seq = 1;
    k.threads.clear();
    k.ready_queue.clear();
    k.thread_end_waiters.clear();
    k.free_stack_blocks.clear();

    // 2-3. The game probes get the runtime; the boot thread.
    keep_guest_context(rt);
    create_boot_thread(rt);

    // 4-5. Partitions and synchronisation objects.
    k.next_partition_uid = first_partition_uid;
    k.partitions.clear();
    // Rounds up to a multiple of 256: an image end of 0x08C00001 gives 0x08C00100, and one already
    // aligned stays as it is.
    k.heap_top = (image_end + 255u) & ~255u;
    k.next_callback_uid = first_callback_uid;
    k.callbacks.clear();
    k.next_semaphore_uid = first_semaphore_uid;
    k.semaphores.clear();
    k.next_event_flag_uid = first_event_flag_uid;
    k.event_flags.clear();
    k.next_fpl_uid = first_fpl_uid;
    k.fpls.clear();

    // 6-7. I/O, modules, system flags, savedata.
    k.io_state = std::make_unique<IoState>();
    k.modules.clear();
    k.next_module_uid = first_module_uid;
    k.volatile_mem_locked = false;
    k.umd_activated = false;
    k.umd_callback_notified = false;
    k.savedata_dialog = SavedataDialog{};

    // 8-11. The GE worker stops before the GE and media tables are emptied.
    stop_ge_worker();
    k.pending_ge_callbacks.clear();
    k.mpeg_handles.clear();
    reset_atrac_slots();
    k.sub_intr_handlers.clear();

    // 12-15. Display, GE ids, frames, clock.
    k.display = DisplayState{};
    // The clock is reset field by field; its remaining field, tick_increment_us, is set by
    // install_time_slice below.
    k.clock.vblank_count = 0;
    k.next_ge_callback_id = first_ge_callback_id;
    k.ge_callbacks.clear();
    k.next_ge_list_id = 1;
    k.thread_frames.clear();
    k.clock.time_us = 0;
    k.clock.next_vblank_us = 0;

    // 16-18. Game tables, PC profile, time slice.
    install_game_tables(rt);
    if (orvix::env_present("MOX_PC_PROFILE")) {
        orvix::set_chain_hook(pc_profile_hook);
    }
    install_time_slice();

    // 19-20. Pseudo-returns and the HLE handlers.
    rt.register_function(thread_return_address, psp_thread_return, "psp_thread_return");
    rt.register_function(callback_return_address, psp_callback_return, "psp_callback_return");
    const auto handlers = profile_handlers();
    for (std::size_t i = 0; i < handlers.size(); ++i) {
        // The SAS handlers are registered in the middle of the table's order. The index has to
        // stay below the table's size, or the loop ends without registering them.
        if (i == profile_handlers_before_sas) {
            register_sas_hle(rt);
        }
        register_profile_handler(rt, handlers[i]);
    }
}

} // namespace mox
