# The main window and its message pump, and the GDI-path presenters with their overlays.
add_library(mox_window STATIC gdi_overlays.cpp gdi_present.cpp main_window.cpp main_window_proc.cpp)
target_include_directories(mox_window PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_window PUBLIC orvix_runtime mox_platform mox_config mox_dx12 mox_game_hooks mox_shell_stubs)
