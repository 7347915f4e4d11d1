// sceUtility: the savedata dialog's status machine, the system parameters and the network module loader.
#include "hle/io/savedata.h"
#include "hle/io/savedata_block.h"
#include "hle/io/utility_handlers.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/runtime.h"

#include <algorithm>

namespace mox {

namespace reg = orvix::reg;

namespace {

// Both ends are inclusive: ids 2 and 9 are accepted, 1 and 10 give utility_error_bad_param.
constexpr std::uint32_t first_int_param = 2; // ad-hoc channel
constexpr std::uint32_t last_int_param = 9;  // button assignment
constexpr std::uint32_t language_param = 8;
constexpr std::uint32_t language_english = 1;
constexpr std::uint32_t nickname_param = 1;
constexpr std::uint32_t nickname_buffer_size = 128;
constexpr char nickname[] = "PLAYER";

} // namespace

// Starts a dialog only from savedata_status_none, so an earlier dialog must first be shut down and
// then polled once more through GetStatus. The block's address is kept for Update, which uses the
// guest's block again later.
void sceUtilitySavedataInitStart(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    SavedataDialog& dialog = kernel.savedata_dialog;
    if (dialog.status != savedata_status_none) {
        ctx.gpr[reg::v0] = utility_error_bad_state;
        return;
    }
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t param = ctx.gpr[reg::a0];
    if (param == 0 || !m.is_valid_range(param, 4)) {
        ctx.gpr[reg::v0] = utility_error_bad_block;
        return;
    }
    const std::uint32_t size = m.read32_checked(param + savedata_block_size_offset);
    // Caps the range check: a stated size above savedata_block_tested is checked for that many
    // bytes only, so a large size alone does not fail.
    if (size < savedata_block_minimum || !m.is_valid_range(param, std::min(size, savedata_block_tested))) {
        ctx.gpr[reg::v0] = utility_error_bad_block;
        return;
    }
    // Replacing the whole record also clears operation_done, which lets the next Update in the
    // running state do the work.
    dialog = SavedataDialog{savedata_status_starting, param, false};
    m.write32_checked(param + savedata_result_offset, 0);
    ctx.gpr[reg::v0] = 0;
}

// Moves starting to running without doing any work; a call that finds running performs the
// operation and finishes within that same call. Once finished, further calls return 0 and change
// nothing.
void sceUtilitySavedataUpdate(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    SavedataDialog& dialog = kernel.savedata_dialog;
    switch (dialog.status) {
    case savedata_status_none:
    case savedata_status_shutting_down: ctx.gpr[reg::v0] = utility_error_bad_state; return;
    case savedata_status_starting: dialog.status = savedata_status_running; break;
    case savedata_status_running:
        if (!dialog.operation_done) {
            const std::uint32_t result = run_savedata_operation(rt, dialog.param_address);
            // The operation's outcome goes into the block alone. v0 is 0 even when the operation
            // reports an error, so the guest must read the result field.
            rt.memory.write32_checked(dialog.param_address + savedata_result_offset, result);
            dialog.operation_done = true;
            dialog.status = savedata_status_finished;
        }
        break;
    default: break;
    }
    ctx.gpr[reg::v0] = 0;
}

// Returns the status from before the transition, so the guest sees shutting_down once and the next
// call reads none. This call is also what clears the record after a shutdown; without it InitStart
// keeps failing.
void sceUtilitySavedataGetStatus(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SavedataDialog& dialog = kernel.savedata_dialog;
    ctx.gpr[reg::v0] = dialog.status;
    if (dialog.status == savedata_status_starting) {
        dialog.status = savedata_status_running;
    } else if (dialog.status == savedata_status_shutting_down) {
        dialog = SavedataDialog{};
    }
}

void sceUtilitySavedataShutdownStart(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SavedataDialog& dialog = kernel.savedata_dialog;
    if (dialog.status != savedata_status_finished) {
        ctx.gpr[reg::v0] = utility_error_bad_state;
        return;
    }
    dialog.status = savedata_status_shutting_down;
    ctx.gpr[reg::v0] = 0;
}

void sceUtilityGetSystemParamInt(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    const std::uint32_t id = ctx.gpr[reg::a0];
    const std::uint32_t out = ctx.gpr[reg::a1];
    if (id < first_int_param || id > last_int_param || !rt.memory.is_valid_range(out, 4)) {
        ctx.gpr[reg::v0] = utility_error_bad_param;
        return;
    }
    // Every setting but the language (English) reads 0.
    rt.memory.write32_checked(out, id == language_param ? language_english : 0);
    ctx.gpr[reg::v0] = 0;
}

void sceUtilityGetSystemParamString(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    const std::uint32_t id = ctx.gpr[reg::a0];
    const std::uint32_t out = ctx.gpr[reg::a1];
    // All 128 bytes must lie in guest memory, although the name needs 7 with its terminator.
    if (id != nickname_param || !rt.memory.is_valid_range(out, nickname_buffer_size)) {
        ctx.gpr[reg::v0] = utility_error_bad_param;
        return;
    }
    // The guest's stated buffer length (a2) is not consulted.
    rt.memory.zero(out, nickname_buffer_size);
    // Copies the 6 characters without their terminator; the zero fill before it supplies that.
    rt.memory.copy_in(out, nickname, sizeof nickname - 1);
    ctx.gpr[reg::v0] = 0;
}

// Loads nothing and ignores its arguments: each call succeeds with the next uid from the shared
// counter.
void sceUtilityLoadNetModule(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    ctx.gpr[reg::v0] = kernel.next_module_uid++;
}

} // namespace mox
