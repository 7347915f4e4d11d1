# The end of the frame and the vertex shader's per-batch constants against the recording fake.
mox_add_test(dx12_replay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dx12_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/end_of_frame_test.cpp
  LIBS mox_dx12_fake mox_dx12 mox_ge orvix_test_env orvix_test_files)
# The golden scenes recorded on the native path and replayed. The draw path's switches are read once per process.
if(NOT WIN32)
  add_executable(dx12_replay_golden_tests ${CMAKE_CURRENT_LIST_DIR}/dx12_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/replay_golden_test.cpp)
  target_link_libraries(dx12_replay_golden_tests PRIVATE mox_golden_scenes mox_dx12_fake mox_dx12 mox_ge
    orvix_test_env orvix_test_files gtest gtest_main)
  set_target_properties(dx12_replay_golden_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME dx12_replay_golden COMMAND dx12_replay_golden_tests)
  set_tests_properties(dx12_replay_golden PROPERTIES
    ENVIRONMENT "ORVIX_GE_GPU_HW_TRANSFORM=1;ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER=1" TIMEOUT 300)
endif()
