mox_add_test(runtime_memory_tests SOURCES memory_test.cpp memory_thread_test.cpp LIBS orvix_runtime orvix_test_env)
# The write watch reads its switch once per process: each setting gets an executable of its own.
mox_add_test(runtime_memory_watch_tests SOURCES memory_watch_test.cpp LIBS orvix_runtime orvix_test_env)
mox_add_test(runtime_memory_watch_unparsed_tests SOURCES memory_watch_unparsed_test.cpp LIBS orvix_runtime orvix_test_env)
mox_add_test(runtime_loader_tests SOURCES loader_test.cpp LIBS orvix_runtime orvix_test_env)
