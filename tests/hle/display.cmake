# The display calls, the vertical-blank wait with its pacing, and the present step, on the fake platform.
mox_add_test(hle_display_tests
  SOURCES display_calls_test.cpp vblank_test.cpp present_step_test.cpp
  LIBS mox_hle orvix_test_harness mox_platform_fake)
