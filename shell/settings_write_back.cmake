#Writing the settings that change at run time back into the settings file.
add_library(mox_settings_write_back STATIC ini_set_value.cpp settings_write_back.cpp)
    target_include_directories(mox_settings_write_back PUBLIC ${CMAKE_SOURCE_DIR})
        target_link_libraries(mox_settings_write_back PUBLIC mox_config mox_platform)
