# MoxNative's window on an Xvfb display that the test starts: the picture of each pixel format, the configured size
# and placement, F11 and a close request. The Windows build runs under Wine in a prefix of its own, whose server must
# start after the display, so the two cases take turns with it.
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
foreach(_mox_case formats fullscreen)
  add_test(NAME window_${_mox_case}
    COMMAND ${MOX_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/window/window_test.py ${_mox_case} ${_mox_window_args}
            --work ${CMAKE_CURRENT_BINARY_DIR}/window-work/${_mox_case})
  set_tests_properties(window_${_mox_case} PROPERTIES TIMEOUT 300 RESOURCE_LOCK wine_window_prefix)
endforeach()
