# The GPU path's vertex staging, triangle lists, colour overrides and per-thread caches, and staging against the
# software transform.
mox_add_test(ge_staging_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vertex_staging_test.cpp ${CMAKE_CURRENT_LIST_DIR}/vertex_caches_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/staging_transform_test.cpp
  LIBS mox_ge)
# Again under the switches the staging reads once per process: each test expects what its process's switches say.
foreach(_mox_case
    "force_white_and_debug_colors|ORVIX_GE_GPU_FORCE_WHITE_VERTEX=1;ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS=1"
    "debug_colors|ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS=1"
    "direct_nonindexed|ORVIX_GE_DIRECT_NONINDEXED_DRAW=1"
    "vertex_cache_off|ORVIX_GE_VERTEX_CACHE=0")
  string(REPLACE "|" ";" _mox_parts "${_mox_case}")
  list(GET _mox_parts 0 _mox_name)
  string(REPLACE "${_mox_name}|" "" _mox_env "${_mox_case}")
  add_test(NAME GeStaging.with_${_mox_name} COMMAND ge_staging_tests --gtest_filter=Staging.*:VertexCaches.*)
  set_tests_properties(GeStaging.with_${_mox_name} PROPERTIES ENVIRONMENT "${_mox_env}" TIMEOUT 300)
endforeach()
