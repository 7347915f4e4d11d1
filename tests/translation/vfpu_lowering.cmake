# The VFPU lowering: its classification of VFPU words, and a generated program that runs every inline operation with
# its prefixes folded at translation time and read at run time, and the values recorded on a PSP in the same forms.
if(NOT CMAKE_CROSSCOMPILING)
  add_executable(vfpu_lowering_gen ${CMAKE_CURRENT_LIST_DIR}/vfpu_lowering_gen.cpp)
  target_link_libraries(vfpu_lowering_gen PRIVATE orvix_vfpu_lowering orvix_vfpu_assembler)
  set_target_properties(vfpu_lowering_gen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()
mox_host_tool(vfpu_lowering_gen vfpu_lowering_gen_tool vfpu_lowering_gen_dep)
set(vfpu_lowering_cases ${CMAKE_CURRENT_BINARY_DIR}/vfpu_lowering_cases.cpp)
add_custom_command(OUTPUT ${vfpu_lowering_cases}
  COMMAND ${vfpu_lowering_gen_tool} ${vfpu_lowering_cases}
  DEPENDS ${vfpu_lowering_gen_dep}
  COMMENT "VFPU lowering cases"
  VERBATIM)
mox_add_test(translation_vfpu_lowering_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vfpu_lowering_test.cpp ${vfpu_lowering_cases}
  LIBS orvix_vfpu orvix_vfpu_lowering orvix_vfpu_assembler)
set_source_files_properties(${vfpu_lowering_cases} PROPERTIES COMPILE_OPTIONS "-O1;-g0;-fsignaling-nans")
mox_add_test(translation_vfpu_classify_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vfpu_lowering_classify_test.cpp
  LIBS orvix_decoder)
