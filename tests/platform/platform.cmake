# The pad on this host: XInput under Windows (no pad under Wine), an SDL game controller in the XInput layout on Linux.
if(WIN32)
  mox_add_test(platform_pad_tests SOURCES win32_pad_test.cpp LIBS mox_platform)
else()
  find_package(SDL2 REQUIRED)
  mox_add_test(platform_pad_tests SOURCES sdl_pad_test.cpp LIBS mox_platform SDL2::SDL2)
endif()

# The bounded spin of every spin-then-sleep wait.
mox_add_test(platform_spin_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/spin_until_test.cpp LIBS mox_platform)
