# The primitive dispatch on the native path against the recording renderer, and the golden scenes there: the staged
# positions against the software transform, and the recorded draws of 0 and 4 decode workers compared byte for byte.
set(_mox_native_env ORVIX_GE_GPU_HW_TRANSFORM=1 ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER=1)
# Their switches are read once per process, so each run names its own.
add_executable(ge_native_dispatch_tests ${CMAKE_CURRENT_LIST_DIR}/native_dispatch_test.cpp)
target_link_libraries(ge_native_dispatch_tests PRIVATE mox_ge gtest gtest_main)
set_target_properties(ge_native_dispatch_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_test(NAME ge_native_dispatch COMMAND ge_native_dispatch_tests --gtest_filter=-*.EachPathMovesItsCounters)
add_test(NAME ge_native_dispatch_realtime_counters COMMAND ge_native_dispatch_tests
  --gtest_filter=*.EachPathMovesItsCounters)
add_test(NAME ge_native_dispatch_phase_counters COMMAND ge_native_dispatch_tests
  --gtest_filter=*.EachPathMovesItsCounters)
set_tests_properties(ge_native_dispatch PROPERTIES ENVIRONMENT "${_mox_native_env}" TIMEOUT 300)
set_tests_properties(ge_native_dispatch_realtime_counters PROPERTIES
  ENVIRONMENT "${_mox_native_env};ORVIX_REALTIME_SPEED_DIAG=1;ORVIX_GE_DECODE_THREADS=0" TIMEOUT 300)
set_tests_properties(ge_native_dispatch_phase_counters PROPERTIES
  ENVIRONMENT "${_mox_native_env};ORVIX_GE_PHASE_DIAG=1" TIMEOUT 300)

add_executable(ge_native_golden_tests ${CMAKE_CURRENT_LIST_DIR}/native_golden_test.cpp)
target_link_libraries(ge_native_golden_tests PRIVATE mox_golden_scenes mox_ge gtest gtest_main)
set_target_properties(ge_native_golden_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_compile_definitions(ge_native_golden_tests PRIVATE MOX_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_test(NAME ge_native_golden_positions COMMAND ge_native_golden_tests
  --gtest_filter=*.StagedPositionsMatchTheSoftwareTransform)
set_tests_properties(ge_native_golden_positions PROPERTIES ENVIRONMENT "${_mox_native_env}" TIMEOUT 300)
foreach(_mox_threads 0 4)
  add_test(NAME ge_native_golden_draws_threads_${_mox_threads} COMMAND ge_native_golden_tests
    --gtest_filter=*.RecordedDrawsAsAFile)
  set_tests_properties(ge_native_golden_draws_threads_${_mox_threads} PROPERTIES FIXTURES_SETUP ge_native_golden_draws
    ENVIRONMENT "${_mox_native_env};ORVIX_GE_DECODE_THREADS=${_mox_threads};MOX_TEST_DRAWS_NAME=threads_${_mox_threads}"
    TIMEOUT 300)
endforeach()
add_test(NAME ge_native_golden_draws_equal COMMAND ${CMAKE_COMMAND} -E compare_files
  ${CMAKE_CURRENT_BINARY_DIR}/native_draws_threads_0.bin ${CMAKE_CURRENT_BINARY_DIR}/native_draws_threads_4.bin)
set_tests_properties(ge_native_golden_draws_equal PROPERTIES FIXTURES_REQUIRED ge_native_golden_draws TIMEOUT 60)
