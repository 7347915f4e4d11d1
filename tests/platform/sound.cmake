# The native sound device: SDL2's dummy and disk drivers on Linux, waveOut on the null sink that scripts/test starts
# under Wine. Each case runs in a process of its own (the device's driver is chosen once per process).
mox_add_test(platform_sound_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_device_test.cpp LIBS mox_platform orvix_test_env)
