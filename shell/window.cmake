# The main window and its message pump, the GDI-path presenters with their overlays, the F10 settings panel and the
# fps meter (the panel and the window call each other).
add_library(mox_window STATIC
  fps_meter.cpp
  gdi_overlays.cpp
  gdi_present.cpp
  main_window.cpp
  main_window_proc.cpp
  overlay_bitmaps.cpp
  settings_overlay.cpp)
target_include_directories(mox_window PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_window PUBLIC
  orvix_runtime mox_platform mox_config mox_settings_write_back mox_dx12 mox_game_hooks)
