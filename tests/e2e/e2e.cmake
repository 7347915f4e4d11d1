# MoxNative end to end: the bundled demo's MoxNative run as a process on the cases of the command line, and a second
# MoxNative built for a program that never ends, for the limits.
add_psp_program(e2e_spin SOURCES ${CMAKE_CURRENT_LIST_DIR}/spin.c)
get_target_property(_mox_spin_prx e2e_spin PSP_PRX)
add_moxnative(moxnative_spin ELF ${_mox_spin_prx} DEPENDS e2e_spin)

mox_add_test(moxnative_e2e_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/moxnative_test.cpp LIBS orvix_test_harness)
add_dependencies(moxnative_e2e_tests MoxNative moxnative_spin demo)
target_compile_definitions(moxnative_e2e_tests PRIVATE
  MOXNATIVE_EXE="$<TARGET_FILE:MoxNative>"
  MOXNATIVE_SPIN_EXE="$<TARGET_FILE:moxnative_spin>"
  DEMO_PRX="$<TARGET_PROPERTY:demo,PSP_PRX>"
  SPIN_PRX="${_mox_spin_prx}"
  E2E_WORK_DIR="${CMAKE_CURRENT_BINARY_DIR}/e2e-work")

# The command line, read as start-up reads it, and the texts start-up builds.
mox_add_test(moxnative_command_line_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/start_up_notes_test.cpp LIBS mox_startup)
