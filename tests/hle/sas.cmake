# The sceSasCore mixer: its configuration calls at handler level, one voice's decoding, envelope and noise steps, and
# the render calls over hand-made VAG blocks.
mox_add_test(hle_sas_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/sas/sas_calls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sas/sas_render_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sas/sas_voice_test.cpp
  LIBS mox_hle orvix_test_harness)

# A guest program that renders grains of a VAG voice and a noise voice and plays them through sceAudio; its report
# holds the calls' results, end flags and heights (the sound itself is checked end to end, tests/e2e/sas.cmake).
add_guest_test(sas_voice
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/sas_voice.c
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/sas/sas_voice.expected
  ENV ORVIX_TIME_TICK_DISPATCHES=0 SDL_AUDIODRIVER=dummy)
