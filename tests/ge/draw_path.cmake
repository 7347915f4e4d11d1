# The draw path's shared rules: the draw-state key, the switches and the per-draw constants.
mox_add_test(ge_draw_path_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/draw_state_key_test.cpp ${CMAKE_CURRENT_LIST_DIR}/draw_path_switches_test.cpp
  LIBS mox_ge orvix_test_env)
# The constants again with the hardware-cull switch on (read once per process).
add_test(NAME DrawConstants.RegisterFields.hw_cull_on COMMAND ge_draw_path_tests --gtest_filter=DrawConstants.RegisterFields)
set_tests_properties(DrawConstants.RegisterFields.hw_cull_on PROPERTIES ENVIRONMENT "ORVIX_GE_GPU_HW_CULL=1" TIMEOUT 300)

# The phase timers, without their switches and with each (set even to "0", a switch is on).
mox_add_test(ge_phase_timer_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/phase_timer_test.cpp LIBS mox_ge)
foreach(_mox_switch ORVIX_GE_PHASE_DIAG ORVIX_REALTIME_SPEED_DIAG)
  add_test(NAME PhaseTimer.with_${_mox_switch} COMMAND ge_phase_timer_tests)
  set_tests_properties(PhaseTimer.with_${_mox_switch} PROPERTIES ENVIRONMENT "${_mox_switch}=0" TIMEOUT 300)
endforeach()
add_test(NAME PhaseTimer.with_both COMMAND ge_phase_timer_tests)
set_tests_properties(PhaseTimer.with_both PROPERTIES
  ENVIRONMENT "ORVIX_GE_PHASE_DIAG=1;ORVIX_REALTIME_SPEED_DIAG=1" TIMEOUT 300)
