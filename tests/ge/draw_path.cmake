# The draw path's shared rules: the draw-state key, the switches and the per-draw constants.
mox_add_test(ge_draw_path_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_state_key_test.cpp ${CMAKE_CURRENT_LIST_DIR}/draw_path_switches_test.cpp
  LIBS mox_ge orvix_test_env)
