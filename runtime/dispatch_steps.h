#pragma once

// The steps that every mode of the run loop shares: finding the function of a pc, naming it, the loop's stops, the
// guarded call that annotates an escaping Error, and the time-slice step.

#include "base/error.h"
#include "runtime/current_thread.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"

#include <cstdint>
#include <string>

namespace orvix::dispatch {

// Flat table when the masked pc is aligned and inside it (an empty slot is missing), else the map; null = missing.
inline GuestFunction resolve_flat_or_map(const Runtime& rt, std::uint32_t pc) {
    if (const std::size_t slot = flat_table_index(rt, pc); slot != flat_table_none) {
        return rt.function_table[slot];
    }
    const auto found = rt.functions.find(pc);
    return found != rt.functions.end() ? found->second.fn : nullptr;
}

// The name registered at pc in the function map, or "unknown".
std::string function_name(const Runtime& rt, std::uint32_t pc);

// "No recompiled function registered at <pc>".
void stop_missing(Runtime& rt, std::uint32_t pc);

// "Recompiled function returned without changing PC: <name> at <pc>".
void stop_unchanged_pc(Runtime& rt, std::uint32_t pc);

// Throws a new Error: the caught message, the function's name, the pc dispatched, the pc reached, six registers and
// the register dump.
[[noreturn]] void rethrow_annotated(const Runtime& rt, const Error& error, std::uint32_t pc);

inline void call_guarded(Runtime& rt, GuestFunction fn, std::uint32_t pc) {
    try {
        fn(rt, rt.live_context);
    } catch (const Error& error) {
        rethrow_annotated(rt, error, pc);
    }
}

// One slice step: counts the dispatch and runs the callback when the slice is full; a switch of the guest thread by
// the callback sets reschedule.
inline void count_time_slice(Runtime& rt) {
    ++rt.slice_counter;
    if (rt.slice_counter >= time_slice_length && time_slice_callback != nullptr) {
        rt.slice_counter -= time_slice_length;
        const std::uint32_t uid = current_guest_thread_uid;
        const std::uint64_t generation = thread_switch_generation;
        time_slice_callback(rt, rt.live_context);
        if (current_guest_thread_uid != uid || thread_switch_generation != generation) {
            rt.reschedule = 1;
        }
    }
}

} // namespace orvix::dispatch
