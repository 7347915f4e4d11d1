# Vertex formats, the attribute readers, the software transform and lighting.
mox_add_test(ge_vertex_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vertex_type_test.cpp ${CMAKE_CURRENT_LIST_DIR}/vertex_readers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/vertex_transform_test.cpp ${CMAKE_CURRENT_LIST_DIR}/vertex_lighting_test.cpp
  LIBS mox_ge)

# Texture levels, the CLUT and texel decoding, with one golden image per format.
mox_add_test(ge_texture_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/texture_decode_test.cpp
  LIBS mox_ge orvix_test_files orvix_test_env)
target_compile_definitions(ge_texture_tests PRIVATE MOX_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
  MOX_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
