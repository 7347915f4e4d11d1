# The GPU vertex submission against the recording renderer, with the hardware's decode worker count, with none, with
# four, and with the direct non-indexed switch on.
mox_add_test(ge_gpu_submission_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_submission_test.cpp LIBS mox_ge)
foreach(_mox_variant threads_0 threads_4 direct)
  add_test(NAME ge_gpu_submission_${_mox_variant} COMMAND ge_gpu_submission_tests)
endforeach()
set_tests_properties(ge_gpu_submission_threads_0 PROPERTIES ENVIRONMENT "ORVIX_GE_DECODE_THREADS=0" TIMEOUT 300)
set_tests_properties(ge_gpu_submission_threads_4 PROPERTIES ENVIRONMENT "ORVIX_GE_DECODE_THREADS=4" TIMEOUT 300)
set_tests_properties(ge_gpu_submission_direct PROPERTIES
  ENVIRONMENT "ORVIX_GE_DIRECT_NONINDEXED_DRAW=1;ORVIX_GE_DECODE_THREADS=4" TIMEOUT 300)
