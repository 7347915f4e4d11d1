#pragma once

#include "runtime/function_types.h"

#include <cstdint>

namespace orvix {

// Process-wide slicing and hook state, main thread only. Translated code reads chaining_disabled and
// time_slice_length directly.
extern std::uint8_t chaining_disabled; // 1 = every transfer between units goes through chain_call
extern TimeSliceCallback time_slice_callback;
extern std::uint64_t time_slice_length;           // dispatches per slice, 0 = no slicing
extern std::uint64_t time_slice_length_requested; // the length last passed to set_time_slice
extern DispatchHook post_dispatch_hook;
extern ChainHook chain_hook;

// The guest pcs named by ORVIX_COUNT_PC (at most 8), filled once by the first run of the process.
struct PcWatchList {
    std::uint64_t count = 0;
    std::uint32_t pcs[8] = {};
};
extern PcWatchList pc_watch_list;

// A null callback or a zero length turns slicing off.
void set_time_slice(TimeSliceCallback callback, std::uint64_t length);

// Null removes the hook.
void set_post_dispatch_hook(DispatchHook hook);

// A non-null hook also sets chaining_disabled for the rest of the process.
void set_chain_hook(ChainHook hook);

} // namespace orvix
