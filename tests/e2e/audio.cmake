# Sound end to end: the audio guest program's MoxNative (built by its guest test) run as a process with the WAV
# capture on: on the host's sound device (SDL's disk driver on Linux, whose output file is compared too; waveOut on
# the null sink that scripts/test starts under Wine), without any device, and once more built to end in an error.
add_psp_program(audio_fault SOURCES ${MOX_GUEST_PROGRAMS_DIR}/audio_output.c INCLUDES ${MOX_GUEST_PROGRAMS_DIR}
                DEFINES END_WITH_FAULT=1)
get_target_property(_mox_audio_fault_prx audio_fault PSP_PRX)
add_moxnative(moxnative_audio_fault ELF ${_mox_audio_fault_prx} DEPENDS audio_fault)

add_executable(audio_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/audio/audio_e2e_test.cpp)
target_link_libraries(audio_e2e_tests PRIVATE orvix_test_env gtest gtest_main)
set_target_properties(audio_e2e_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
gtest_discover_tests(audio_e2e_tests TEST_FILTER "-*WithoutASoundDevice*" DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
# Without a device: the device is taken away in the environment that the test starts in, since under Wine the sound
# server is found through the environment that wine itself started with.
if(WIN32)
  set(_mox_no_sound_device "PULSE_SERVER=unix:${CMAKE_CURRENT_BINARY_DIR}/no-such-socket")
else()
  set(_mox_no_sound_device "SDL_AUDIODRIVER=no-such-driver")
endif()
add_test(NAME audio_without_a_sound_device
  COMMAND audio_e2e_tests --gtest_filter=Audio.WithoutASoundDeviceTheProgramRunsOnSilentlyWithTheSameTiming)
set_tests_properties(audio_without_a_sound_device PROPERTIES TIMEOUT 300
  ENVIRONMENT "${_mox_no_sound_device};MOX_TEST_NO_SOUND_DEVICE=1")
add_dependencies(audio_e2e_tests audio_output_moxnative moxnative_audio_fault)
target_compile_definitions(audio_e2e_tests PRIVATE
  AUDIO_EXE="$<TARGET_FILE:audio_output_moxnative>"
  AUDIO_PRX="$<TARGET_PROPERTY:audio_output_guest,PSP_PRX>"
  AUDIO_FAULT_EXE="$<TARGET_FILE:moxnative_audio_fault>"
  AUDIO_FAULT_PRX="${_mox_audio_fault_prx}"
  AUDIO_EXPECTED="${CMAKE_SOURCE_DIR}/tests/hle/audio/audio_output.expected"
  AUDIO_WORK_DIR="${CMAKE_CURRENT_BINARY_DIR}/audio-work")
