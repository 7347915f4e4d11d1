# The draw recorder against the recording fake, with its switches unset and once with each set (they are read once
# per process).
mox_add_test(dx12_recording_tests
  SOURCES dx12_fixture.cpp draw_recording_test.cpp
  LIBS mox_dx12_fake mox_dx12 orvix_test_env orvix_test_files)
add_test(NAME DrawRecording.with_batch_merge_off COMMAND dx12_recording_tests)
set_tests_properties(DrawRecording.with_batch_merge_off PROPERTIES ENVIRONMENT "ORVIX_DX12_BATCH_MERGE=off" TIMEOUT 300)
add_test(NAME DrawRecording.with_native_indexed_draw COMMAND dx12_recording_tests)
set_tests_properties(DrawRecording.with_native_indexed_draw PROPERTIES
  ENVIRONMENT "ORVIX_DX12_NATIVE_INDEXED_DRAW=1" TIMEOUT 300)
