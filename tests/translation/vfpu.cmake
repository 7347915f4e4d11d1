mox_add_test(translation_vfpu_tests
  SOURCES
    vfpu_registers_test.cpp
    vfpu_prefix_test.cpp
    vfpu_helpers_test.cpp
    vfpu_matrix_test.cpp
    vfpu_convert_test.cpp
    vfpu_inline_test.cpp
    vfpu_encoding_test.cpp
  LIBS orvix_vfpu orvix_vfpu_encoding orvix_vfpu_assembler)

# The VFPU source filter end to end: its output goes through the MIPS assembler with the expected words.
find_program(MOX_MIPS_AS mipsel-linux-gnu-as)
find_program(MOX_MIPS_OBJCOPY mipsel-linux-gnu-objcopy)
if(NOT CMAKE_CROSSCOMPILING AND MOX_MIPS_AS AND MOX_MIPS_OBJCOPY)
  add_test(NAME translation_vfpu_as_fixture
    COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:orvix-vfpu-as> -DAS=${MOX_MIPS_AS} -DOBJCOPY=${MOX_MIPS_OBJCOPY}
            -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/vfpu_as/fixture.S -DWORK=${CMAKE_CURRENT_BINARY_DIR}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/vfpu_as/check.cmake)
endif()
