# The differential suite: each guest program is translated and run through the test driver; the same object code
# runs under qemu-mipsel (MOX_QEMU_MIPSEL, required by cmake/PspProgram.cmake) at build time, and the two outputs must
# agree.

# FORM is PSP_PRX (the relocatable module, as the game ships) or PSP_ELF (the fixed-address image, whose code
# pointers the translator finds without relocation records).
function(translator_diff_program program)
  cmake_parse_arguments(ARG "" "FORM;SUFFIX" "" ${ARGN})
  if(NOT ARG_FORM)
    set(ARG_FORM PSP_PRX)
  endif()
  get_target_property(prx ${program} ${ARG_FORM})
  set(name ${program}${ARG_SUFFIX})
  get_target_property(qemu ${program} PSP_QEMU)
  set(reference ${CMAKE_CURRENT_BINARY_DIR}/${program}.reference.txt)
  if(NOT TARGET ${program}_reference)
    add_custom_command(OUTPUT ${reference}
      COMMAND ${MOX_QEMU_MIPSEL} ${qemu} > ${reference}
      DEPENDS ${qemu} ${program}
      COMMENT "Reference run of ${program} under qemu-mipsel")
    add_custom_target(${program}_reference DEPENDS ${reference})
  endif()
  add_translated_program(${name}_units ELF ${prx} DEPENDS ${program} SHARDS 2)
  mox_add_test(translator_${name}_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/translator_diff_test.cpp
               LIBS orvix_translated_driver ${name}_units orvix_test_harness)
  add_dependencies(translator_${name}_test ${program}_reference)
  target_compile_definitions(translator_${name}_test PRIVATE PROGRAM_PRX="${prx}" REFERENCE_OUTPUT="${reference}"
                             DIFF_SUITE=TranslatorDiff_${name})
endfunction()

translator_diff_program(diff_units)
translator_diff_program(diff_kernels FORM PSP_ELF SUFFIX _fixed)
translator_diff_program(diff_kernels)
translator_diff_program(diff_scalar)

if(TARGET diff_allegrex)
  get_target_property(fixture_prx diff_allegrex PSP_PRX)
  add_translated_program(diff_allegrex_units ELF ${fixture_prx} DEPENDS diff_allegrex SHARDS 1)
  mox_add_test(translator_lowering_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/translator_lowering_test.cpp
               LIBS orvix_translated_driver diff_allegrex_units)
  target_compile_definitions(translator_lowering_test PRIVATE FIXTURE_PRX="${fixture_prx}")
endif()
