# The guest test programs that run against a reference or against expected values hold, together, every scalar
# instruction the translation lowers.
set(scalar_coverage_programs diff_scalar allegrex_scalar diff_kernels diff_units diff_allegrex vfpu_lowering)
set(scalar_coverage_elfs)
foreach(program IN LISTS scalar_coverage_programs)
  list(APPEND scalar_coverage_elfs $<TARGET_PROPERTY:${program},PSP_ELF>)
endforeach()
mox_add_test(translator_scalar_coverage_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scalar_coverage_test.cpp
             LIBS orvix_decoder mox_psp_pack)
add_dependencies(translator_scalar_coverage_test ${scalar_coverage_programs})
string(JOIN "\\;" scalar_coverage_list ${scalar_coverage_elfs})
target_compile_definitions(translator_scalar_coverage_test PRIVATE "GUEST_TEST_PROGRAMS=\"${scalar_coverage_list}\"")
