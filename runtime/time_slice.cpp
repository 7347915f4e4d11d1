/*
 * Keeps the slicing and hook variables in one consistent state through three setters. Slicing is
 * on only with both a callback and a length, so set_time_slice stores a usable pair or null and 0.
 */
#include "runtime/time_slice.h"

namespace orvix {

std::uint8_t chaining_disabled = 0;
TimeSliceCallback time_slice_callback = nullptr;
std::uint64_t time_slice_length = 0;
std::uint64_t time_slice_length_requested = 0;
DispatchHook post_dispatch_hook = nullptr;
ChainHook chain_hook = nullptr;
PcWatchList pc_watch_list;

void set_time_slice(TimeSliceCallback callback, std::uint64_t length) {
    time_slice_callback = length != 0 ? callback : nullptr;
    // Kept raw: a null callback with 500 leaves 500 here and 0 in time_slice_length.
    time_slice_length_requested = length;
    time_slice_length = time_slice_callback != nullptr ? length : 0;
}

void set_post_dispatch_hook(DispatchHook hook) { post_dispatch_hook = hook; }

void set_chain_hook(ChainHook hook) {
    chain_hook = hook;
    if (hook != nullptr) {
        chaining_disabled = 1;
    }
}

} // namespace orvix
