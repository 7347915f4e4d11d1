# The probes the kernel runs during a run: the PC profile and its trace, guest RAM dumps and the comma-list reader.
# They take what they need of the kernel from its calls (the vertical blank to dump) or from what the kernel names at
# load (the trace line's uid and guest time), so they sit below mox_hle.
add_library(mox_run_probes STATIC comma_list.cpp pc_profile.cpp ram_dump.cpp)
target_include_directories(mox_run_probes PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_run_probes PUBLIC orvix_runtime)

# The end-of-run reports: they read the kernel's and the file manager's tables (the log file is mox_log).
add_library(mox_diagnostics STATIC end_of_run_reports.cpp)
target_include_directories(mox_diagnostics PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_diagnostics PUBLIC orvix_runtime mox_run_probes mox_hle mox_log)
