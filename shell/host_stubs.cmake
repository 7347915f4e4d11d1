# Stand-ins for the shell services that start-up, the window and the kernel call before the reports, the PC profile
# and the RAM dumps exist.
add_library(mox_shell_stubs STATIC
  end_of_run_reports_stub.cpp
  pc_profile_stub.cpp
  ram_dump_stub.cpp)
target_include_directories(mox_shell_stubs PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_shell_stubs PUBLIC orvix_runtime)
