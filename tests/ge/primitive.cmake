# The primitive path on the software rasteriser, through ge_draw_primitive and through whole lists, and random
# guest lists over random memory (also run under the sanitizers).
mox_add_test(ge_primitive_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ge_primitive_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ge_random_lists_test.cpp
  LIBS mox_ge)
