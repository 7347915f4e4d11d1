#pragma once

#include <cstdint>
#include <optional>

namespace orvix {

// The switches `run` reads at its start, beyond the fast loop's own. A flag counts as set when the variable is
// present, also with an empty value; a number counts only when the whole value parses (automatic base).
struct RunSwitches {
    bool strict_pc_progress = false;                 // ORVIX_STRICT_PC_PROGRESS
    bool profile_dispatch = false;                   // ORVIX_PROFILE_DISPATCH
    std::uint64_t profile_start = 0;                 // ORVIX_PROFILE_DISPATCH_START
    std::uint64_t profile_count = 0;                 // ORVIX_PROFILE_DISPATCH_COUNT, 0 = up to the cap
    bool trace_on_error = false;                     // ORVIX_TRACE_ON_ERROR
    bool trace = false;                              // ORVIX_TRACE at the start (the loop reads it again per dispatch)
    std::optional<std::uint32_t> trace_pc;           // ORVIX_TRACE_PC
    bool heap_diag = false;                          // ORVIX_HEAP_DIAG
    bool request_alloc_diag = false;                 // ORVIX_REQUEST_ALLOC_DIAG
    bool world_stream_diag = false;                  // ORVIX_WORLD_STREAM_DIAG
    std::uint32_t world_stream_manager = 0x08E91200; // ORVIX_WORLD_STREAM_MANAGER
    bool world_stream_stop_at_callback = false;      // ORVIX_WORLD_STREAM_STOP_AT_CALLBACK
    bool file_object_diag = false;                   // ORVIX_FILE_OBJECT_DIAG
    bool file_object_stop_on_null = false;           // ORVIX_FILE_OBJECT_STOP_ON_NULL
};

// The switches as the environment holds them now.
RunSwitches read_run_switches();

enum class RunMode {
    Fast,          // normal play
    ProfileWindow, // ORVIX_PROFILE_DISPATCH with a non-zero start and no diagnostic switch
    Diagnostic,    // any of the nine diagnostic switches, or ORVIX_PROFILE_DISPATCH with a start of 0
};

RunMode choose_run_mode(const RunSwitches& s);

} // namespace orvix
