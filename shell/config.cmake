# Settings: the configuration record and its accessors, control bindings and the settings file reader.
add_library(mox_config STATIC
  bindings_defaults.cpp
  bindings_parse.cpp
  bindings_vocabulary.cpp
  config.cpp
  config_access.cpp
  config_env_export.cpp
  config_load.cpp
  config_screen.cpp
  settings_file.cpp
  settings_keys.cpp
  settings_values.cpp
)
target_include_directories(mox_config PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_config PUBLIC orvix_base orvix_runtime)
