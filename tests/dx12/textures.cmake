# The texture cache's and the render state's portable rules.
mox_add_test(dx12_texture_rule_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_key_test.cpp ${CMAKE_CURRENT_LIST_DIR}/texture_slots_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload_plan_test.cpp ${CMAKE_CURRENT_LIST_DIR}/render_state_test.cpp
  LIBS mox_dx12)
