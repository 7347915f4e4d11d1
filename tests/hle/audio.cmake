# Sound: the host audio mixer on the fake sound device (timelines, resampling, the pump's queue policy, the switches,
# shutdown), its capture, log and summary, and the sceAudio calls at handler level.
mox_add_test(hle_audio_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/audio/audio_calls_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio/capture_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/audio/mixer_test.cpp
  LIBS mox_hle orvix_test_harness mox_platform_fake)

# A guest program that plays known PCM through sceAudioOutputBlocking; without the tick its report of the waits is
# exact. The sound device is SDL's dummy driver on Linux (no device needed) and waveOut under Wine (the null sink that
# scripts/test starts, or none: the guest's timing is the same either way).
add_guest_test(audio_output
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/audio_output.c
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/audio/audio_output.expected
  ENV ORVIX_TIME_TICK_DISPATCHES=0 SDL_AUDIODRIVER=dummy)
