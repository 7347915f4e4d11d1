# The realtime-speed report of the vertical-blank wait, on the fake platform's clock.
mox_add_test(hle_realtime_speed_tests
  SOURCES realtime_speed_test.cpp
  LIBS mox_hle orvix_test_harness mox_platform_fake)
