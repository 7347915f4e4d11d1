# The shell's diagnostics: the end-of-run reports, the PC profile and its trace, guest RAM dumps (the log file is mox_log).
# They read the kernel's tables, and the kernel calls the profile hook and the dump step, so this library and mox_hle
# link each other.
add_library(mox_diagnostics STATIC comma_list.cpp end_of_run_reports.cpp pc_profile.cpp ram_dump.cpp)
target_include_directories(mox_diagnostics PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_diagnostics PUBLIC orvix_runtime mox_hle mox_log)
