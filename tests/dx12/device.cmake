# The renderer's set-up, targets, fences, swap chain and present pass against the recording fake of its device
# interface.
mox_add_test(dx12_device_tests
  SOURCES dx12_fixture.cpp present_test.cpp setup_test.cpp targets_test.cpp
  LIBS mox_dx12_fake mox_dx12 orvix_test_env orvix_test_files)
