# The texture cache's and the render state's portable rules.
mox_add_test(dx12_texture_rule_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_key_test.cpp ${CMAKE_CURRENT_LIST_DIR}/texture_slots_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload_plan_test.cpp ${CMAKE_CURRENT_LIST_DIR}/render_state_test.cpp
  LIBS mox_dx12)
# The texture cache, the texture pool, the pending uploads and the pipeline and sampler caches against the
# recording device.
mox_add_test(dx12_texture_cache_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_cache_test.cpp ${CMAKE_CURRENT_LIST_DIR}/texture_upload_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pipeline_cache_test.cpp
  LIBS mox_dx12 mox_dx12_fake orvix_test_env)
