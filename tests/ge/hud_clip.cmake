# The native path's screen-space draws against the recording renderer: the widescreen HUD handling and placement,
# software-clipped triangles and rectangle quads.
mox_add_test(ge_hud_placement_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/hud_placement_test.cpp LIBS mox_ge)
# The diagnostic lines with MOX_HUD_DIAG set (read once per process; the key set is the process's).
add_test(NAME HudPlacement.DiagnosticLines.with_MOX_HUD_DIAG
  COMMAND ge_hud_placement_tests --gtest_filter=HudPlacement.DiagnosticLines)
set_tests_properties(HudPlacement.DiagnosticLines.with_MOX_HUD_DIAG PROPERTIES ENVIRONMENT "MOX_HUD_DIAG=0" TIMEOUT 300)

mox_add_test(ge_gpu_screen_draws_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/gpu_screen_draws_test.cpp LIBS mox_ge)
# Again with the debug colours, and with white over them (each switch read once per process).
add_test(NAME ScreenDraws.with_debug_colors COMMAND ge_gpu_screen_draws_tests)
set_tests_properties(ScreenDraws.with_debug_colors PROPERTIES
  ENVIRONMENT "ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS=1" TIMEOUT 300)
add_test(NAME ScreenDraws.with_force_white COMMAND ge_gpu_screen_draws_tests)
set_tests_properties(ScreenDraws.with_force_white PROPERTIES
  ENVIRONMENT "ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS=1;ORVIX_GE_GPU_FORCE_WHITE_VERTEX=1" TIMEOUT 300)
