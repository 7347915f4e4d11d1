# The main window and the GDI-path presenters, on the fake platform.
mox_add_test(shell_window_tests
  SOURCES main_window_test.cpp gdi_present_test.cpp
  LIBS mox_window mox_platform_fake orvix_test_env)

# The settings panel, the fps meter and the overlay bitmaps with their golden images.
mox_add_test(shell_overlay_tests
  SOURCES settings_overlay_test.cpp fps_meter_test.cpp overlay_bitmaps_test.cpp
  LIBS mox_window mox_platform_fake orvix_test_env orvix_test_files)
target_compile_definitions(shell_overlay_tests PRIVATE
  MOX_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden" MOX_TEST_OUTPUT_DIR="${CMAKE_CURRENT_BINARY_DIR}")
