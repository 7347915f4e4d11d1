# The sceSasCore mixer: its configuration calls at handler level, one voice's decoding, envelope and noise steps, and
# the render calls over hand-made VAG blocks.
mox_add_test(hle_sas_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sas/sas_calls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sas/sas_render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sas/sas_voice_test.cpp
  LIBS mox_hle orvix_test_harness)
