# The primitive path on the software rasteriser, through ge_draw_primitive and through whole lists.
mox_add_test(ge_primitive_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ge_primitive_test.cpp LIBS mox_ge)
# Random guest lists over random memory (also run under the sanitizers), in a process of their own that sizes the
# raster pool.
mox_add_test(ge_random_lists_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ge_random_lists_test.cpp
  LIBS mox_ge orvix_test_env)
