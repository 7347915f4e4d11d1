# Guest programs of the translator's differential suite: each is translated and run, and the same object code runs
# under qemu-mipsel; both outputs must agree.
if(COMMAND add_psp_program)
  add_psp_program(diff_kernels SOURCES programs/diff_kernels.c QEMU)
endif()
if(COMMAND add_psp_program)
  # Hand-written fixture of the translator's table tests; it faults on purpose.
  add_psp_program(diff_allegrex SOURCES programs/diff_allegrex.S AUDIT_REPORT_ONLY)
endif()
if(COMMAND add_psp_program)
  add_psp_program(diff_units SOURCES programs/diff_units.c QEMU)
endif()
if(COMMAND add_psp_program)
  # Every scalar instruction the translation lowers, one case each over operands that tell right from nearly right:
  # the MIPS II ones against qemu-mipsel, the Allegrex ones and the MIPS edge cases against the rules they follow.
  add_psp_program(diff_scalar SOURCES programs/scalar_driver.c programs/diff_scalar.S QEMU)
  add_psp_program(allegrex_scalar SOURCES programs/scalar_driver.c programs/allegrex_scalar.S)
endif()
if(COMMAND add_psp_program)
  # Fixture of the host hook sites: one small function per kind of site.
  add_psp_program(hook_sites SOURCES programs/hook_sites.S)
endif()
