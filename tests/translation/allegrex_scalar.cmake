# The allegrex_scalar guest program translated and run; its report is recomputed from the instructions' rules.
if(TARGET allegrex_scalar AND TARGET orvix_translated_driver)
  get_target_property(allegrex_scalar_prx allegrex_scalar PSP_PRX)
  get_target_property(allegrex_scalar_elf allegrex_scalar PSP_ELF)
  add_translated_program(allegrex_scalar_units ELF ${allegrex_scalar_prx} DEPENDS allegrex_scalar SHARDS 1)
  mox_add_test(translation_allegrex_scalar_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/allegrex_scalar_test.cpp
    LIBS orvix_translated_driver allegrex_scalar_units orvix_decoder mox_psp_pack)
  target_compile_definitions(translation_allegrex_scalar_test PRIVATE
    PROGRAM_PRX="${allegrex_scalar_prx}" PROGRAM_ELF="${allegrex_scalar_elf}")
endif()
