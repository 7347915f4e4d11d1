# The kernel state, profile installation, the scheduler, the tick and the thread frames.
mox_add_test(hle_kernel_tests
  SOURCES scheduler_test.cpp thread_frames_test.cpp install_profile_test.cpp thread_calls_test.cpp
  LIBS mox_hle orvix_test_harness)
