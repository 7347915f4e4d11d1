# Guest programs with VFPU code: the VFPU instructions of their assembly go through orvix-vfpu-as.
if(COMMAND add_psp_program AND COMMAND mox_vfpu_assemble)
  mox_vfpu_assemble(${CMAKE_CURRENT_BINARY_DIR}/programs/vfpu_kernels.S programs/vfpu_kernels.S)
  add_psp_program(vfpu_lowering SOURCES programs/vfpu_lowering.c ${CMAKE_CURRENT_BINARY_DIR}/programs/vfpu_kernels.S)
endif()
