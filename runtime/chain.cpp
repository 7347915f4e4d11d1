/*
 * Finds the host function for a guest address and runs it directly, so translated code can call on
 * without returning to the run loop. The two chain entries check the depth limit, look up a target
 * and leave the hook, counting, thread check and time slice to run_chained. call_function_at does
 * none of that accounting and just runs the function on the given context.
 */
#include "runtime/chain.h"

#include "runtime/chained_call.h"

#include "runtime/current_thread.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"

namespace orvix {

namespace {

// Body when the caller has a HotState to pass and the unit has one, else the entry thunk.
inline UnitBody body_for(const Runtime& rt, std::uint32_t unit, HotState* hot) {
    // Null makes run_chained fall back to the entry thunk passed beside it.
    return hot != nullptr ? rt.unit_bodies[unit] : nullptr;
}

} // namespace

bool chain_call(Runtime& rt, AllegrexContext& ctx, HotState* hot) {
    const std::uint32_t pc = ctx.pc;
    if (rt.chain_depth >= rt.chain_depth_limit) {
        return false;
    }
    const std::uint32_t masked = pc & guest_address_mask;
    if (rt.unit_table_enabled == 1 && rt.unit_size != 0 && masked >= rt.unit_base) {
        const std::uint32_t offset = masked - rt.unit_base;
        // For a unit size of 0x4000 the shift replaces the division: offset 0x9000 is unit 2
        // either way.
        const std::uint32_t unit = rt.unit_size == 0x4000 ? offset >> 14 : offset / rt.unit_size;
        if (unit < unit_table_capacity && rt.unit_entries[unit] != nullptr) {
            return run_chained(rt, ctx, pc, body_for(rt, unit, hot), rt.unit_entries[unit], hot);
        }
    }
    const std::size_t slot = flat_table_index(rt, pc);
    if (slot == flat_table_none) {
        return false;
    }
    const GuestFunction fn = rt.chain_table[slot];
    if (fn == nullptr) {
        return false;
    }
    return run_chained(rt, ctx, pc, nullptr, fn, hot);
}

bool chain_call_unit(Runtime& rt, AllegrexContext& ctx, std::uint32_t unit, HotState* hot) {
    const std::uint32_t pc = ctx.pc;
    if (rt.chain_depth >= rt.chain_depth_limit || unit >= unit_table_capacity || rt.unit_table_enabled == 0 ||
        rt.unit_entries[unit] == nullptr) {
        return false;
    }
    return run_chained(rt, ctx, pc, body_for(rt, unit, hot), rt.unit_entries[unit], hot);
}

bool on_slice_expired(Runtime& rt, AllegrexContext& ctx) {
    if (time_slice_callback == nullptr || time_slice_length == 0) {
        return true;
    }
    // The counter may be below the slice length here, so it is floored at 0: with length 100, 130
    // leaves 30 and 40 leaves 0.
    rt.slice_counter = rt.slice_counter < time_slice_length ? 0 : rt.slice_counter - time_slice_length;
    const std::uint32_t uid = current_guest_thread_uid;
    const std::uint64_t generation = thread_switch_generation;
    time_slice_callback(rt, ctx);
    if (current_guest_thread_uid != uid || thread_switch_generation != generation) {
        rt.reschedule = 1;
        return false;
    }
    return true;
}

bool call_function_at(Runtime& rt, std::uint32_t address, AllegrexContext& ctx) {
    GuestFunction fn = nullptr;
    // The map is searched only for an address outside the flat table; an empty slot inside it
    // means false.
    if (const std::size_t slot = flat_table_index(rt, address); slot != flat_table_none) {
        fn = rt.function_table[slot];
    } else if (const FunctionEntry* entry = rt.find_function(address)) {
        fn = entry->fn;
    }
    if (fn == nullptr) {
        return false;
    }
    ctx.pc = address;
    fn(rt, ctx);
    // Guest register zero must read 0, and the function may have written it.
    ctx.gpr[0] = 0;
    return true;
}

} // namespace orvix
