#pragma once

// The accounting around the target of a chained call once it is found: the chain hook, the depth, the count of
// chained dispatches, the thread check and the time slice. chain_call and chain_call_unit use it, and so does
// translated code's inline form of chain_call for a register call into its own unit.

#include "base/force_inline.h"
#include "runtime/current_thread.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"

#include <cstdint>

namespace orvix {

// Runs the target on ctx: body (entered at the label of ctx.pc) when it is not null, else fn. False: the guest thread
// changed during the call or in the slice callback after it.
MOX_FORCE_INLINE bool run_chained(Runtime& rt, AllegrexContext& ctx, std::uint32_t pc, UnitBody body, GuestFunction fn,
                                  HotState* hot) {
    const std::uint64_t generation = thread_switch_generation;
    if (chain_hook != nullptr) {
        chain_hook(rt, ctx, pc, rt.chain_depth);
    }
    ChainDepthGuard depth(rt);
    if (body != nullptr) {
        body(rt, ctx, 0, hot);
    } else {
        fn(rt, ctx);
    }
    if (rt.count_dispatches) {
        ++rt.chained_dispatches;
    }
    if (thread_switch_generation != generation) {
        if (time_slice_length != 0) {
            ++rt.slice_counter;
        }
        return false;
    }
    if (time_slice_length == 0) {
        return true;
    }
    ++rt.slice_counter;
    if (rt.slice_counter < time_slice_length || time_slice_callback == nullptr) {
        return true;
    }
    rt.slice_counter -= time_slice_length;
    const std::uint32_t uid = current_guest_thread_uid;
    time_slice_callback(rt, ctx);
    if (current_guest_thread_uid != uid || thread_switch_generation != generation) {
        rt.reschedule = 1;
        return false;
    }
    return true;
}

} // namespace orvix
