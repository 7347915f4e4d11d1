# The device code on Wine's Direct3D 12 (Windows build only): the probe program and its driver, which starts an Xvfb
# display and runs the probe in the window tests' prefix, taking turns with them.
if(WIN32 AND CMAKE_CROSSCOMPILING)
  add_executable(dx12_wine_probe ${CMAKE_CURRENT_LIST_DIR}/wine/dx12_wine_probe.cpp)
  target_link_libraries(dx12_wine_probe PRIVATE mox_dx12 mox_dx12_test_shaders mox_ge mox_config mox_log user32)
  set_target_properties(dx12_wine_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  find_program(MOX_PYTHON3 python3 REQUIRED)
  add_test(NAME dx12_wine_device
    COMMAND ${MOX_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/wine/wine_dx12_test.py --probe $<TARGET_FILE:dx12_wine_probe>
            --wine ${CMAKE_BINARY_DIR}/wineprefix-window --work ${CMAKE_CURRENT_BINARY_DIR}/wine-work)
  set_tests_properties(dx12_wine_device PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine_window_prefix)
endif()
