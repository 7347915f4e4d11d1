# The kernel state, profile installation, the scheduler, the tick and the thread frames, and the kernel's services.
mox_add_test(hle_kernel_tests
  SOURCES scheduler_test.cpp thread_frames_test.cpp install_profile_test.cpp
          thread_calls_test.cpp callback_calls_test.cpp semaphore_calls_test.cpp event_flag_calls_test.cpp
          memory_calls_test.cpp time_calls_test.cpp system_modules_test.cpp unimported_nids_test.cpp
  LIBS mox_hle orvix_test_harness)
