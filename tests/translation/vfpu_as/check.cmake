# Runs orvix-vfpu-as on the fixture, assembles the result with the MIPS toolchain and compares the words of .text.
# -D TOOL=... AS=... OBJCOPY=... SOURCE=... WORK=...
execute_process(COMMAND ${TOOL} ${SOURCE} ${WORK}/vfpu_as_fixture.s RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "orvix-vfpu-as failed: ${err}")
endif()
execute_process(COMMAND ${AS} -EL -march=mips2 -o ${WORK}/vfpu_as_fixture.o ${WORK}/vfpu_as_fixture.s
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the assembler refused the rewritten source: ${err}")
endif()
execute_process(COMMAND ${OBJCOPY} -O binary -j .text ${WORK}/vfpu_as_fixture.o ${WORK}/vfpu_as_fixture.bin
                RESULT_VARIABLE rc)
file(READ ${WORK}/vfpu_as_fixture.bin hex HEX)
# lv.q C000, 0(a0); vpfxs [-x, |y|, 1, 1/3]; vadd.q C010, C000, C000; sv.q C010, 16(a0); jr ra; nop (little-endian)
set(expected "000080d854ca01dc81800060100081f80800e00300000000")
string(LENGTH "${expected}" length)
string(SUBSTRING "${hex}" 0 ${length} head) # the section is padded to its alignment
if(NOT head STREQUAL expected)
  message(FATAL_ERROR "words differ:\n  got      ${hex}\n  expected ${expected}")
endif()
