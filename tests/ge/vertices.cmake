# Vertex formats, the attribute readers, the software transform and lighting.
mox_add_test(ge_vertex_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vertex_type_test.cpp ${CMAKE_CURRENT_LIST_DIR}/vertex_readers_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/vertex_transform_test.cpp ${CMAKE_CURRENT_LIST_DIR}/vertex_lighting_test.cpp
  LIBS mox_ge)
