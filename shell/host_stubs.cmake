# Stand-ins for the shell services that start-up and the kernel call before the window, the reports, the game
# patches and the PC profile exist.
add_library(mox_shell_stubs STATIC
  main_window_stub.cpp
  end_of_run_reports_stub.cpp
  game_patches_stub.cpp
  pc_profile_stub.cpp)
target_include_directories(mox_shell_stubs PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_shell_stubs PUBLIC orvix_runtime)
