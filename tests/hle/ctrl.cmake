# The controller calls over host input sampling, on the fake platform.
mox_add_test(hle_ctrl_tests
  SOURCES ctrl_calls_test.cpp
  LIBS mox_hle orvix_test_harness mox_platform_fake)

# A guest program of the controller calls, with nothing pressed: the setters' results, the refused reads and the
# neutral records.
add_guest_test(ctrl_calls_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/ctrl_calls.c
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/ctrl/ctrl_calls.expected
  ENV MOX_UNCAPPED=1)
