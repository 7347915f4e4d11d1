# The display calls, the vertical-blank wait with its pacing, and the present step, on the fake platform.
mox_add_test(hle_display_tests
  SOURCES display_calls_test.cpp vblank_test.cpp present_step_test.cpp
  LIBS mox_hle orvix_test_harness mox_platform_fake)

# A guest program of the display calls: the errors of sceDisplaySetMode and sceDisplaySetFrameBuf, the vertical-blank
# count through both waits, and sceDisplayIsVblank at and after a vertical blank. Unpaced, so no vertical blank is
# skipped.
add_guest_test(display_calls_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/display_calls.c
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/display/display_calls.expected
  ENV MOX_UNCAPPED=1)
