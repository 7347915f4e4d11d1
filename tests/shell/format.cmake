mox_add_test(shell_format_tests SOURCES format_hex_test.cpp LIBS mox_format)
