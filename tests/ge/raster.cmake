# The software rasteriser: the pixel pipeline, scan conversion, set-up and clipping, and the raster pool.
mox_add_test(ge_raster_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pixel_pipeline_test.cpp ${CMAKE_CURRENT_LIST_DIR}/scan_setup_test.cpp
  LIBS mox_ge orvix_test_files orvix_test_env)
target_compile_definitions(ge_raster_tests PRIVATE MOX_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
