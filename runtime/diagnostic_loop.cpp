/*
 * Dispatches guest functions one at a time from ctx.pc and surrounds each with the profile, the
 * ring of recent dispatches, the probes and the traces. Each pass resolves the pc, records the
 * state, runs the function, then runs the hook and time slice before checking for a stop. The
 * function itself moves ctx.pc on, which picks the next target. A run that reaches its cap prints
 * the reports asked for and stops with a reason.
 */
#include "base/diag_line.h"
#include "base/env_switch.h"
#include "base/format_hex.h"
#include "runtime/diagnostic_modes.h"
#include "runtime/dispatch_profile.h"
#include "runtime/dispatch_steps.h"
#include "runtime/dispatch_traces.h"
#include "runtime/game_probes.h"
#include "runtime/recent_dispatches.h"
#include "runtime/run_switches.h"
#include "runtime/runtime.h"

namespace orvix {

namespace {

constexpr std::size_t profile_entries = 20;

} // namespace

void run_diagnostic_loop(Runtime& rt, std::uint64_t max_dispatches, const RunSwitches& switches) {
    AllegrexContext& ctx = rt.live_context;
    DispatchProfile profile;
    if (switches.profile_dispatch) {
        profile.reserve(dispatch_profile_reserve);
    }
    RecentDispatches recent;
    GameProbes probes(switches);
    const bool track_world_stream = switches.world_stream_diag && switches.world_stream_manager != 0;

    // i is raised at the end of the body, so a pass whose dispatch stopped the run is not counted;
    // the loop condition then ends it.
    for (std::uint64_t i = 0; i < max_dispatches && !rt.stopped();) {
        if (switches.profile_dispatch) {
            profile[ctx.pc] += 1;
        }
        const std::uint32_t pc = ctx.pc;
        rt.reschedule = 0;
        const GuestFunction fn = dispatch::resolve_flat_or_map(rt, pc);
        if (fn == nullptr) {
            dispatch::stop_missing(rt, pc);
            break;
        }
        last_dispatched_pc = pc;

        const std::uint32_t position = recent.write_position();
        const std::uint32_t k = recent.record(pc, ctx);
        // Read before the call: the dispatch may switch guest threads, and the probes and hook
        // below get the uid that started it.
        const auto uid = static_cast<std::int32_t>(current_guest_thread_uid);
        probes.before_ring_advance(rt, ctx, pc);
        recent.advance(k);
        if (probes.before_dispatch(rt, ctx, pc)) {
            break;
        }
        if (switches.trace_pc && *switches.trace_pc == pc) {
            write_trace_pc_line(rt, ctx, pc);
        }
        if (env_present("ORVIX_TRACE")) {
            write_dispatch_line(rt, ctx, pc);
        }

        try {
            fn(rt, ctx);
        } catch (const Error& error) {
            // Printed first, because rethrow_annotated leaves by an exception.
            if (switches.trace_on_error) {
                recent.print_on_error(position, k);
            }
            dispatch::rethrow_annotated(rt, error, pc);
        }
        ctx.gpr[0] = 0;
        if (track_world_stream) {
            probes.after_dispatch(rt, ctx, pc, uid);
        }
        if (post_dispatch_hook != nullptr && !rt.stopped()) {
            post_dispatch_hook(rt, ctx, pc, static_cast<std::uint32_t>(uid));
        }
        // As in the fast loop, a dispatch that stopped the run keeps its reason: no slice runs after it.
        if (time_slice_callback != nullptr && time_slice_length_requested != 0 && time_slice_length != 0 &&
            !rt.stopped()) {
            dispatch::count_time_slice(rt);
        }
        if (rt.stopped()) {
            continue;
        }
        // A function that leaves pc as it was would be dispatched again at the same address, so
        // strict mode stops the run.
        if (switches.strict_pc_progress && ctx.pc == pc) {
            if (switches.trace_on_error) {
                write_unchanged_pc_line(rt, ctx, pc);
            }
            dispatch::stop_unchanged_pc(rt, pc);
        }
        ++i;
    }

    // A cap of 0 dispatches nothing and returns without setting a stop reason, and a run already
    // stopped keeps the one it has.
    if (max_dispatches == 0 || rt.stopped()) {
        return;
    }
    if (switches.trace_on_error) {
        recent.print_at_cap();
    }
    if (switches.profile_dispatch) {
        DiagLine("[profile] dispatch limit").hex("pc", ctx.pc).dec("unique", profile.size()).write();
        print_dispatch_profile(rt, profile, "[profile]", profile_entries);
    }
    rt.stop("Dispatch limit reached at " + format_hex32(ctx.pc));
}

} // namespace orvix
