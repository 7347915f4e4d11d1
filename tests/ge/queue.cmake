# The sceGe_user calls through the HLE table, on the fake platform with a fake renderer (also run under
# ThreadSanitizer: the linux-tsan preset).
mox_add_test(ge_queue_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ge_calls_test.cpp
  LIBS mox_ge mox_hle orvix_test_harness mox_platform_fake)

# A guest program of the sceGe_user calls: callback records, list ids and the finish callbacks in order on the
# enqueuing thread, the same with the lists on the GE worker and inline. Unpaced.
add_guest_test(ge_lists_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/ge_lists.c
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/ge_lists.expected
  ENV MOX_UNCAPPED=1)
add_guest_test(ge_lists_inline_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/ge_lists.c
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/ge_lists.expected
  ENV MOX_UNCAPPED=1 MOX_GE_ASYNC=0)
