#include "runtime/run_loop.h"

#include "base/env_switch.h"
#include "base/force_inline.h"
#include "base/format_hex.h"
#include "runtime/current_thread.h"
#include "runtime/diagnostic_modes.h"
#include "runtime/dispatch_steps.h"
#include "runtime/register_names.h"
#include "runtime/run_switches.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"

#include <cstdio>
#include <string>

namespace orvix {

namespace {

std::string hex(std::uint32_t value) { return orvix::format_hex32(value); }

// One diagnostic line on standard error.
void write_line(std::string line) {
    line.push_back('\n');
    std::fputs(line.c_str(), stderr);
}

// The unit-table geometry, fixed by registration before the run. Turning the table off during a run would null
// every entry, so a view taken before the loop never finds a stale unit. A table that is off has its base above every
// masked pc, so that the loop tests one thing.
struct UnitView {
    std::uint32_t base;
    std::uint32_t size;

    explicit UnitView(const Runtime& rt)
        : base(rt.unit_table_enabled == 1 && rt.unit_size != 0 ? rt.unit_base : 0xFFFFFFFFu), size(rt.unit_size) {}
};

// Any pc inside an enabled unit reaches the unit's entry thunk; the thunk resolves the label. Shift14: the units are
// 0x4000 bytes, as the translator writes them.
template <bool Shift14>
inline GuestFunction resolve(const Runtime& rt, const UnitView& units, std::uint32_t pc) {
    const std::uint32_t masked = pc & guest_address_mask;
    if (masked >= units.base) [[likely]] {
        const std::uint32_t offset = masked - units.base;
        const std::uint32_t unit = Shift14 ? offset >> 14 : offset / units.size;
        if (unit < unit_table_capacity) [[likely]] {
            if (const GuestFunction entry = rt.unit_entries[unit]) [[likely]] {
                return entry;
            }
        }
    }
    return dispatch::resolve_flat_or_map(rt, pc);
}

// A piece of ORVIX_COUNT_PC: leading blanks are skipped, the rest must be a whole number.
bool parse_watch_pc(std::string_view piece, std::uint32_t& pc) {
    const auto first = piece.find_first_not_of(" \t\n\v\f\r");
    if (first == std::string_view::npos) {
        return false;
    }
    const auto value = parse_auto_base(std::string(piece.substr(first)));
    if (!value || *value > 0xFFFFFFFFu) {
        return false;
    }
    pc = static_cast<std::uint32_t>(*value);
    return true;
}

void load_pc_watch_list() {
    static bool loaded = false;
    if (loaded) {
        return;
    }
    loaded = true;
    if (const auto value = env_value("ORVIX_COUNT_PC")) {
        parse_pc_watch_list(*value, pc_watch_list);
    }
    if (pc_watch_list.count != 0) {
        chaining_disabled = 1;
    }
}

// "[progress]" every progress_every dispatches: out of the loop's line, so that the loop keeps its values in
// registers.
MOX_NOINLINE void write_progress(std::uint64_t dispatches, std::uint32_t pc) {
    write_line("[progress] dispatch=" + std::to_string(dispatches) + " pc=" + hex(pc));
}

// The fast loop, chosen once per run by its template arguments, so that normal play's loop tests only what it needs:
// Checked adds the progress line and the strict pc test, Slicing the time slice, Shift14 as for resolve. Returns the
// dispatches done.
template <bool Checked, bool Slicing, bool Shift14>
MOX_NOINLINE std::uint64_t fast_loop(Runtime& rt, std::uint64_t max_dispatches, std::uint64_t progress_every,
                                     bool strict_pc_progress) {
    AllegrexContext& ctx = rt.live_context;
    const UnitView units(rt);
    std::uint64_t next_progress = progress_every;
    std::uint64_t n = 0;
    while (n < max_dispatches && !rt.stop_flag) {
        const std::uint32_t pc = ctx.pc;
        rt.reschedule = 0;
        const std::uint32_t uid = current_guest_thread_uid;
        const GuestFunction fn = resolve<Shift14>(rt, units, pc);
        if (fn == nullptr) [[unlikely]] {
            dispatch::stop_missing(rt, pc);
            break;
        }
        last_dispatched_pc = pc;
        dispatch::call_guarded(rt, fn, pc);
        if (post_dispatch_hook != nullptr && !rt.stop_flag) [[unlikely]] {
            post_dispatch_hook(rt, ctx, pc, uid);
        }
        if constexpr (Checked) {
            if (progress_every != 0 && n + 1 >= next_progress) {
                write_progress(n + 1, ctx.pc);
                next_progress += progress_every;
            }
        }
        // A dispatch that stopped the run keeps its reason: no slice runs after it, so the tick cannot replace it.
        if constexpr (Slicing) {
            if (time_slice_length != 0 && !rt.stop_flag) {
                dispatch::count_time_slice(rt);
            }
        }
        if constexpr (Checked) {
            if (strict_pc_progress && !rt.stop_flag && ctx.pc == pc) {
                dispatch::stop_unchanged_pc(rt, pc);
            }
        }
        ++n;
    }
    (void)next_progress;
    return n;
}

template <bool Checked, bool Slicing>
std::uint64_t fast_loop_for(Runtime& rt, std::uint64_t max, std::uint64_t every, bool strict) {
    return rt.unit_size == 0x4000 ? fast_loop<Checked, Slicing, true>(rt, max, every, strict)
                                  : fast_loop<Checked, Slicing, false>(rt, max, every, strict);
}

void run_fast(Runtime& rt, std::uint64_t max_dispatches, bool strict_pc_progress) {
    const std::uint64_t progress_every = env_number("ORVIX_PROGRESS_EVERY").value_or(0);
    const bool slicing = time_slice_callback != nullptr && time_slice_length_requested != 0;
    const bool checked = progress_every != 0 || strict_pc_progress;
    const std::uint64_t n =
        checked ? (slicing ? fast_loop_for<true, true>(rt, max_dispatches, progress_every, strict_pc_progress)
                           : fast_loop_for<true, false>(rt, max_dispatches, progress_every, strict_pc_progress))
                : (slicing ? fast_loop_for<false, true>(rt, max_dispatches, 0, false)
                           : fast_loop_for<false, false>(rt, max_dispatches, 0, false));
    AllegrexContext& ctx = rt.live_context;
    if (env_present("ORVIX_REPORT_DISPATCH_COUNT")) {
        const std::uint64_t chained = rt.chained_dispatches;
        write_line("[dispatch-count] executed=" + std::to_string(n) + " chained=" + std::to_string(chained) +
                   " total=" + std::to_string(n + chained) + " pc=" + hex(ctx.pc));
    }
    if (max_dispatches != 0 && !rt.stop_flag) {
        rt.stop("Dispatch limit reached at " + hex(ctx.pc));
    }
}

} // namespace

void parse_pc_watch_list(std::string_view text, PcWatchList& list) {
    std::size_t start = 0;
    while (start < text.size() && list.count < 8) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::uint32_t pc = 0;
        if (parse_watch_pc(text.substr(start, end - start), pc)) {
            list.pcs[list.count++] = pc;
        }
        start = end + 1;
    }
}

void run(Runtime& rt, std::uint32_t entry_pc, std::uint64_t max_dispatches) {
    rt.clear_stop();
    rt.live_context.pc = entry_pc;
    load_pc_watch_list();
    const RunSwitches switches = read_run_switches();
    switch (choose_run_mode(switches)) {
    case RunMode::Fast: run_fast(rt, max_dispatches, switches.strict_pc_progress); break;
    case RunMode::ProfileWindow: run_profile_window(rt, max_dispatches, switches); break;
    case RunMode::Diagnostic: run_diagnostic_loop(rt, max_dispatches, switches); break;
    }
}

void dispatch_one(Runtime& rt, const bool& strict_pc_progress) {
    AllegrexContext& ctx = rt.live_context;
    const std::uint32_t pc = ctx.pc;
    rt.reschedule = 0;
    const std::uint32_t uid = current_guest_thread_uid;
    const GuestFunction fn = dispatch::resolve_flat_or_map(rt, pc);
    if (fn == nullptr) {
        dispatch::stop_missing(rt, pc);
        return;
    }
    last_dispatched_pc = pc;
    dispatch::call_guarded(rt, fn, pc);
    ctx.gpr[0] = 0;
    if (post_dispatch_hook != nullptr && !rt.stop_flag) {
        post_dispatch_hook(rt, ctx, pc, uid);
    }
    if (rt.stop_flag) {
        return;
    }
    if (time_slice_length != 0) {
        dispatch::count_time_slice(rt);
    }
    if (strict_pc_progress && !rt.stop_flag && ctx.pc == pc) {
        dispatch::stop_unchanged_pc(rt, pc);
    }
}

std::ostream& dump_registers(std::ostream& out, const AllegrexContext& ctx) {
    out << "\n  gpr:";
    for (unsigned i = 0; i < 32; ++i) {
        if (i % 8 == 0) {
            out << "\n   ";
        }
        out << ' ' << gpr_names[i] << '=' << hex(ctx.gpr[i]);
    }
    return out;
}

} // namespace orvix
