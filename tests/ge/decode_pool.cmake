# The vertex-decode ring and its workers, decode jobs run and committed, and the process-wide pool (the ring's and the
# pool's tests also run under ThreadSanitizer: the linux-tsan preset).
mox_add_test(ge_decode_ring_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/decode_ring_test.cpp ${CMAKE_CURRENT_LIST_DIR}/decode_job_test.cpp
  LIBS mox_ge)
# The job and pool tests again under the switches they read once: 20 workers (8 start) with the staged-vertex count
# and direct non-indexed draws, no worker, and an empty worker count (the hardware rule).
function(mox_decode_pool_case name)
  add_test(NAME DecodePool.with_${name} COMMAND ge_decode_ring_tests --gtest_filter=DecodeJobTest.*:DecodePool.*)
  set_tests_properties(DecodePool.with_${name} PROPERTIES ENVIRONMENT "${ARGN}" TIMEOUT 300)
endfunction()
mox_decode_pool_case(eight_workers ORVIX_GE_DECODE_THREADS=20 ORVIX_REALTIME_SPEED_DIAG=1
  ORVIX_GE_DIRECT_NONINDEXED_DRAW=1)
mox_decode_pool_case(no_workers ORVIX_GE_DECODE_THREADS=0)
mox_decode_pool_case(empty_count ORVIX_GE_DECODE_THREADS=)
