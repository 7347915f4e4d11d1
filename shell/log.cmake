# The log file: time-stamped diagnostic lines, used by the renderer and the diagnostics alike.
add_library(mox_log STATIC log_file.cpp)
target_include_directories(mox_log PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_log PUBLIC orvix_base)
