#pragma once

#include <cstdint>
#include <string_view>

namespace orvix {

// The record of the running guest thread. Process-wide plain variables, used from the main thread only: the
// scheduler writes them through set_current_thread, the run loop writes last_dispatched_pc after each top-level
// dispatch, and translated code and import stubs read them directly.
extern std::uint32_t current_guest_thread_uid; // 0xFFFFFFFF until a thread is made current
extern char current_guest_thread_name[64];     // at most 63 bytes, zero-filled after the name
extern std::uint64_t thread_switch_generation; // raised by one whenever the running thread's uid changes
extern std::uint32_t last_dispatched_pc;       // guest pc of the latest top-level dispatch

// A snapshot taken before a call that may switch guest threads and compared after it.
struct ThreadStamp {
    std::uint32_t uid;
    std::uint64_t generation;
};

// Makes uid the running thread; a different uid raises the generation. The name is cut to 63 bytes.
void set_current_thread(std::uint32_t uid, std::string_view name);

inline std::uint32_t current_thread_uid() { return current_guest_thread_uid; }

// The 64-byte name buffer, always zero-terminated.
inline const char* current_thread_name() { return current_guest_thread_name; }

inline std::uint32_t last_dispatch_pc() { return last_dispatched_pc; }

inline ThreadStamp capture_thread_stamp() { return ThreadStamp{current_guest_thread_uid, thread_switch_generation}; }

// True when no thread switch happened since the stamp was taken: a switch away and back still changes the
// generation.
inline bool same_thread(ThreadStamp stamp) {
    return stamp.uid == current_guest_thread_uid && stamp.generation == thread_switch_generation;
}

} // namespace orvix
