# MoxNative's window on an Xvfb display that the test starts: the picture of each pixel format, the configured size
# and placement, the demo's picture, F11 and a close request, the settings panel and the settings file it writes, and
# keys and mouse buttons reaching the guest. The Windows build runs under Wine in a prefix of its own, whose server
# must start after the display, so the cases take turns with it.
find_program(MOX_PYTHON3 python3 REQUIRED)
add_psp_program(display_pattern SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/display_pattern.c)
get_target_property(_mox_pattern_prx display_pattern PSP_PRX)
add_moxnative(moxnative_display_pattern ELF ${_mox_pattern_prx} DEPENDS display_pattern)

set(_mox_window_args
  --pattern-exe $<TARGET_FILE:moxnative_display_pattern> --pattern-elf ${_mox_pattern_prx}
  --demo-exe $<TARGET_FILE:MoxNative> --demo-elf $<TARGET_PROPERTY:demo,PSP_PRX>)
if(WIN32)
  list(APPEND _mox_window_args --wine ${CMAKE_BINARY_DIR}/wineprefix-window)
endif()
foreach(_mox_case formats fullscreen demo overlay)
  add_test(NAME window_${_mox_case}
    COMMAND ${MOX_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/window/window_test.py ${_mox_case} ${_mox_window_args}
            --work ${CMAKE_CURRENT_BINARY_DIR}/window-work/${_mox_case})
  set_tests_properties(window_${_mox_case} PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine_window_prefix)
endforeach()

# Keys and mouse buttons pressed with xdotool while a guest program echoes what sceCtrlReadBufferPositive reads.
add_psp_program(input_echo SOURCES ${CMAKE_CURRENT_LIST_DIR}/window/input_echo.c INCLUDES ${MOX_GUEST_PROGRAMS_DIR})
get_target_property(_mox_input_echo_prx input_echo PSP_PRX)
add_moxnative(moxnative_input_echo ELF ${_mox_input_echo_prx} DEPENDS input_echo)
set(_mox_input_args --exe $<TARGET_FILE:moxnative_input_echo> --elf ${_mox_input_echo_prx})
if(WIN32)
  list(APPEND _mox_input_args --wine ${CMAKE_BINARY_DIR}/wineprefix-window)
endif()
add_test(NAME window_input
  COMMAND ${MOX_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/window/input_test.py ${_mox_input_args}
          --work ${CMAKE_CURRENT_BINARY_DIR}/window-work/input)
set_tests_properties(window_input PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine_window_prefix)
