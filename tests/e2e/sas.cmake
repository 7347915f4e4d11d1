# Sound effects end to end: the SAS guest program's MoxNative (built by its guest test) run as a process with the WAV
# capture on; the capture must hold the grains that the mixer's arithmetic gives for the program's voices.
add_executable(sas_e2e_tests ${CMAKE_CURRENT_LIST_DIR}/sas/sas_e2e_test.cpp)
target_link_libraries(sas_e2e_tests PRIVATE orvix_test_env gtest gtest_main)
set_target_properties(sas_e2e_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
gtest_discover_tests(sas_e2e_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
add_dependencies(sas_e2e_tests sas_voice_moxnative)
target_compile_definitions(sas_e2e_tests PRIVATE
  SAS_EXE="$<TARGET_FILE:sas_voice_moxnative>"
  SAS_PRX="$<TARGET_PROPERTY:sas_voice_guest,PSP_PRX>"
  SAS_EXPECTED="${CMAKE_SOURCE_DIR}/tests/hle/sas/sas_voice.expected"
  SAS_WORK_DIR="${CMAKE_CURRENT_BINARY_DIR}/sas-work")
