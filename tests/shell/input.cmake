# Host input sampling, the mouse-look and control hooks, and the game's patches and probes, on the fake platform.
mox_add_test(shell_input_tests
  SOURCES input_sampling_test.cpp mouse_look_test.cpp game_patches_test.cpp
  LIBS mox_input mox_game_hooks mox_platform_fake orvix_test_env)
