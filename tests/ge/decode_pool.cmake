# The vertex-decode ring and its workers (also run under ThreadSanitizer: the linux-tsan preset).
mox_add_test(ge_decode_ring_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/decode_ring_test.cpp LIBS mox_ge)
