# The shell's diagnostics: the end-of-run reports, guest RAM dumps with the dump step and the P-key reset of the
# vertical-blank wait, and the log file.
mox_add_test(shell_diagnostics_tests
  SOURCES end_of_run_reports_test.cpp ram_dump_test.cpp log_file_test.cpp
  LIBS mox_diagnostics mox_hle orvix_test_harness mox_platform_fake)

# The PC profile: the trace list is read once per process, so its tests have an executable of their own.
mox_add_test(shell_pc_profile_tests SOURCES pc_profile_test.cpp LIBS mox_diagnostics mox_hle orvix_test_harness)

# A guest program stopped by the dispatch limit: the reports on the objects it made, its pictures, a watched word
# and its raw sector reads; again under the PC profile, with a traced function. Without the time-slice tick the
# reports' times are exact.
set(diag_guest_dir ${CMAKE_CURRENT_LIST_DIR}/diag_guest)
set(diag_guest_sources ${MOX_GUEST_PROGRAMS_DIR}/diag_reports.c ${MOX_GUEST_PROGRAMS_DIR}/diag_profile_calls.S)
add_guest_test(diag_reports
  SOURCES ${diag_guest_sources}
  FIXTURE ${diag_guest_dir}/game
  EXPECTED ${diag_guest_dir}/diag_reports.expected
  ENV ORVIX_TIME_TICK_DISPATCHES=0 MOX_MEM_WATCH=0x08800000,,abc
  ARGS --max-dispatches 20000
  EXPECTED_STDERR ${diag_guest_dir}/diag_reports.stderr
  STDERR_FILTER [mox-debug] [mox-fb-probe] [mox-fb] [mox-mem] [disc-read])
add_guest_test(diag_profile
  SOURCES ${diag_guest_sources}
  FIXTURE ${diag_guest_dir}/game
  EXPECTED ${diag_guest_dir}/diag_reports.expected
  ENV ORVIX_TIME_TICK_DISPATCHES=0 MOX_MEM_WATCH=0x08800000,,abc MOX_PC_PROFILE=1 MOX_PC_TRACE=@{profiled_leaf}
  ARGS --max-dispatches 20000
  EXPECTED_STDERR ${diag_guest_dir}/diag_profile.stderr
  STDERR_FILTER [mox-profile] [mox-profile-caller] [mox-trace])
