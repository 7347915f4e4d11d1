# Golden scenes: small display lists written in plain C (golden_scenes.c), drawn by the real executor and primitive
# path and compared byte for byte with the PNG and depth files in golden/. One run per raster thread count, GE mode
# (inline, or enqueued to the GE worker) and deferral setting, each against the same files; MOX_TEST_WRITE_GOLDEN=1
# writes a missing golden for review.
set(_mox_golden_dir ${CMAKE_CURRENT_LIST_DIR}/golden)
add_library(mox_golden_scenes STATIC ${CMAKE_CURRENT_LIST_DIR}/golden_scenes.c)
target_include_directories(mox_golden_scenes PRIVATE ${CMAKE_SOURCE_DIR}/guest/sdk/include)

add_executable(ge_golden_tests ${CMAKE_CURRENT_LIST_DIR}/golden_scene_test.cpp)
target_link_libraries(ge_golden_tests PRIVATE mox_golden_scenes mox_ge mox_hle orvix_test_harness mox_platform_fake
  orvix_test_files orvix_test_env gtest gmock gtest_main)
set_target_properties(ge_golden_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_compile_definitions(ge_golden_tests PRIVATE MOX_GOLDEN_DIR="${_mox_golden_dir}"
  MOX_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/golden-out")
foreach(threads 1 2 3 8)
  foreach(async worker inline)
    foreach(defer defer no_defer)
      set(_env ORVIX_RASTER_THREADS=set:${threads})
      if(async STREQUAL "inline")
        list(APPEND _env MOX_GE_ASYNC=set:0)
      else()
        list(APPEND _env MOX_GE_ASYNC=unset:)
      endif()
      if(defer STREQUAL "no_defer")
        list(APPEND _env MOX_GE_NO_DEFER=set:1)
      else()
        list(APPEND _env MOX_GE_NO_DEFER=unset:)
      endif()
      set(_name ge_golden_threads_${threads}_${async}_${defer})
      add_test(NAME ${_name} COMMAND ge_golden_tests)
      set_tests_properties(${_name} PROPERTIES TIMEOUT 300 ENVIRONMENT_MODIFICATION "${_env};MOX_TEST_WRITE_GOLDEN=unset:")
    endforeach()
  endforeach()
endforeach()

# The same scenes drawn by a guest program through sceGeListEnQueue, its frames compared with the same goldens.
add_guest_test(ge_golden_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/ge_golden.c ${CMAKE_CURRENT_LIST_DIR}/golden_scenes.c
  INCLUDES ${CMAKE_CURRENT_LIST_DIR}
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/ge_golden.expected
  ENV MOX_UNCAPPED=1)
add_executable(ge_golden_guest_check ${CMAKE_CURRENT_LIST_DIR}/golden_guest_check.cpp)
target_link_libraries(ge_golden_guest_check PRIVATE mox_golden_scenes mox_ge orvix_test_files gtest gtest_main)
set_target_properties(ge_golden_guest_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
target_compile_definitions(ge_golden_guest_check PRIVATE MOX_GOLDEN_DIR="${_mox_golden_dir}"
  MOX_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}/golden-out"
  MOX_GOLDEN_GUEST_DIR="${CMAKE_CURRENT_BINARY_DIR}/ge_golden_guest-work/game")
add_test(NAME ge_golden_guest_frames COMMAND ge_golden_guest_check)
set_tests_properties(ge_golden_guest PROPERTIES FIXTURES_SETUP ge_golden_guest_frames)
set_tests_properties(ge_golden_guest_frames PROPERTIES FIXTURES_REQUIRED ge_golden_guest_frames TIMEOUT 120
  ENVIRONMENT_MODIFICATION "MOX_TEST_WRITE_GOLDEN=unset:")
