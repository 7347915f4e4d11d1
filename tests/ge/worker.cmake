# The GE worker thread and its job queue (also run under ThreadSanitizer: the linux-tsan preset).
mox_add_test(ge_worker_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/ge_worker_test.cpp LIBS mox_ge)
