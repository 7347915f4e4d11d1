# Settings: configuration record, bindings and the settings file reader.
mox_add_test(shell_config_tests
  SOURCES config_bindings_test.cpp config_settings_file_test.cpp config_access_test.cpp
  LIBS mox_config)
target_compile_definitions(shell_config_tests PRIVATE MOX_CONFIG_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")

# Loading and the environment export change the process environment: their own executable, with a child program
# that reports what a process started afterwards sees.
add_executable(config_env_child config_env_child.cpp)
set_target_properties(config_env_child PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
mox_add_test(shell_config_env_tests SOURCES config_env_test.cpp LIBS mox_config orvix_test_env)
add_dependencies(shell_config_env_tests config_env_child)

# Writing the run-time settings back into the settings file.
mox_add_test(shell_write_back_tests SOURCES settings_write_back_test.cpp
  LIBS mox_settings_write_back orvix_test_files)
