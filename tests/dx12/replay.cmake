# The end of the frame and the vertex shader's per-batch constants against the recording fake.
mox_add_test(dx12_replay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dx12_fixture.cpp ${CMAKE_CURRENT_LIST_DIR}/end_of_frame_test.cpp
  LIBS mox_dx12_fake mox_dx12 mox_ge orvix_test_env orvix_test_files)
