# The shell's diagnostics: the end-of-run reports, guest RAM dumps with the dump step and the P-key reset of the
# vertical-blank wait, and the log file.
mox_add_test(shell_diagnostics_tests
  SOURCES end_of_run_reports_test.cpp ram_dump_test.cpp log_file_test.cpp
  LIBS mox_diagnostics mox_hle orvix_test_harness mox_platform_fake)

# The PC profile: the trace list is read once per process, so its tests have an executable of their own.
mox_add_test(shell_pc_profile_tests SOURCES pc_profile_test.cpp LIBS mox_diagnostics mox_hle orvix_test_harness)
