# The register file, the matrix commands, the display-list executor and its finish scan, with lists built by the
# guest's own command header.
mox_add_test(ge_executor_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ge_executor_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ge_matrix_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ge_scan_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ge_list_walk_test.cpp
  LIBS mox_ge)
