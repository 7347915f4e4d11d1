# The vfpu_lowering guest program translated and run through the test driver; its reported bit patterns are checked
# against the values the VFPU rules give.
if(TARGET vfpu_lowering AND TARGET orvix_translated_driver)
  get_target_property(vfpu_lowering_prx vfpu_lowering PSP_PRX)
  add_translated_program(vfpu_lowering_units ELF ${vfpu_lowering_prx} DEPENDS vfpu_lowering SHARDS 1)
  mox_add_test(translation_vfpu_lowering_program_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vfpu_lowering_program_test.cpp
    LIBS orvix_translated_driver vfpu_lowering_units orvix_vfpu orvix_test_harness)
  target_compile_definitions(translation_vfpu_lowering_program_test PRIVATE PROGRAM_PRX="${vfpu_lowering_prx}")
endif()
