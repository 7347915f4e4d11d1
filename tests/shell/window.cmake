# The main window and the GDI-path presenters, on the fake platform.
mox_add_test(shell_window_tests
  SOURCES main_window_test.cpp gdi_present_test.cpp
  LIBS mox_window mox_platform_fake orvix_test_env)
