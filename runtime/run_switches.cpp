/*
 * Reads the environment switches into one RunSwitches value and picks the loop for the run from
 * it. The choice depends on that value alone, so it can be made for switches set by hand too.
 */
#include "runtime/run_switches.h"

#include "base/env_switch.h"

namespace orvix {

namespace {

std::optional<std::uint32_t> env_address(const char* name) {
    const auto value = env_number(name);
    // A number wider than 32 bits counts as not set instead of being cut to a different address.
    if (!value || *value > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(*value);
}

} // namespace

RunSwitches read_run_switches() {
    RunSwitches s;
    s.strict_pc_progress = env_present("ORVIX_STRICT_PC_PROGRESS");
    s.profile_dispatch = env_present("ORVIX_PROFILE_DISPATCH");
    s.profile_start = env_number("ORVIX_PROFILE_DISPATCH_START").value_or(0);
    s.profile_count = env_number("ORVIX_PROFILE_DISPATCH_COUNT").value_or(0);
    s.trace_on_error = env_present("ORVIX_TRACE_ON_ERROR");
    s.trace = env_present("ORVIX_TRACE");
    s.trace_pc = env_address("ORVIX_TRACE_PC");
    s.heap_diag = env_present("ORVIX_HEAP_DIAG");
    s.request_alloc_diag = env_present("ORVIX_REQUEST_ALLOC_DIAG");
    s.world_stream_diag = env_present("ORVIX_WORLD_STREAM_DIAG");
    // Without a usable value the default from the struct's initializer stays.
    s.world_stream_manager = env_address("ORVIX_WORLD_STREAM_MANAGER").value_or(s.world_stream_manager);
    s.world_stream_stop_at_callback = env_present("ORVIX_WORLD_STREAM_STOP_AT_CALLBACK");
    s.file_object_diag = env_present("ORVIX_FILE_OBJECT_DIAG");
    s.file_object_stop_on_null = env_present("ORVIX_FILE_OBJECT_STOP_ON_NULL");
    return s;
}

RunMode choose_run_mode(const RunSwitches& s) {
    // The two stop switches count on their own, without their diag switch, and a trace_pc of 0
    // counts because only its presence is tested.
    const bool diagnostic = s.trace_on_error || s.world_stream_diag || s.request_alloc_diag ||
                            s.world_stream_stop_at_callback || s.heap_diag || s.file_object_diag ||
                            s.file_object_stop_on_null || s.trace || s.trace_pc.has_value();
    if (!diagnostic && !s.profile_dispatch) {
        return RunMode::Fast;
    }
    // Diagnostic switches win over the window: a start of 1000 with ORVIX_TRACE set still gives
    // Diagnostic. A start without ORVIX_PROFILE_DISPATCH has already returned Fast.
    if (!diagnostic && s.profile_start != 0) {
        return RunMode::ProfileWindow;
    }
    return RunMode::Diagnostic;
}

} // namespace orvix
