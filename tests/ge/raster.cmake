# The software rasteriser: the pixel pipeline, scan conversion, set-up and clipping, and the raster pool.
add_executable(raster_scene ${CMAKE_CURRENT_LIST_DIR}/raster_scene_main.cpp)
target_link_libraries(raster_scene PRIVATE mox_ge)
mox_add_test(ge_raster_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixel_pipeline_test.cpp ${CMAKE_CURRENT_LIST_DIR}/scan_setup_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/raster_pool_test.cpp ${CMAKE_CURRENT_LIST_DIR}/quad_lanes_test.cpp
  LIBS mox_ge orvix_test_files orvix_test_env)
add_dependencies(ge_raster_tests raster_scene)
target_compile_definitions(ge_raster_tests PRIVATE MOX_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}"
  RASTER_SCENE_EXE="$<TARGET_FILE:raster_scene>")
