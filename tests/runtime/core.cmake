# The Runtime object, run loop, chained calls, HLE dispatch, import stubs, NID names and path mapping.
mox_add_test(runtime_core_tests
  SOURCES registry_test.cpp run_loop_test.cpp chain_test.cpp hle_dispatch_test.cpp hle_import_stub_test.cpp
          nid_names_test.cpp host_path_test.cpp
  LIBS orvix_test_harness)

# The NID check needs the packager's SHA-1.
if(TARGET mox_sha1)
  mox_add_test(runtime_nid_sha1_tests SOURCES nid_names_sha1_test.cpp LIBS orvix_translation mox_sha1)
endif()

mox_add_test(runtime_count_pc_tests SOURCES count_pc_test.cpp LIBS orvix_test_harness)
