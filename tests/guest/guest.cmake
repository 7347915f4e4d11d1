# The guest programs as the loader sees them: each .prx, relocated at 0x08804000, must equal its .elf word for word.
add_psp_program(no_imports SOURCES fixtures/no_imports.c)
add_psp_program(multi_import SOURCES fixtures/multi_import.c)
mox_add_test(guest_program_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_image_test.cpp
  LIBS orvix_runtime mox_psp_pack)
add_dependencies(guest_program_tests hello hello_cpp no_imports multi_import)
target_compile_definitions(guest_program_tests PRIVATE
  HELLO_PRX="$<TARGET_PROPERTY:hello,PSP_PRX>" HELLO_ELF="$<TARGET_PROPERTY:hello,PSP_ELF>"
  HELLO_CPP_PRX="$<TARGET_PROPERTY:hello_cpp,PSP_PRX>" HELLO_CPP_ELF="$<TARGET_PROPERTY:hello_cpp,PSP_ELF>"
  NO_IMPORTS_PRX="$<TARGET_PROPERTY:no_imports,PSP_PRX>" NO_IMPORTS_ELF="$<TARGET_PROPERTY:no_imports,PSP_ELF>"
  MULTI_IMPORT_PRX="$<TARGET_PROPERTY:multi_import,PSP_PRX>"
  MULTI_IMPORT_ELF="$<TARGET_PROPERTY:multi_import,PSP_ELF>")

# Reference runs of the same objects under qemu-mipsel (a Linux program, so only in the native build).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME guest_hello_qemu COMMAND ${MOX_QEMU_MIPSEL} $<TARGET_PROPERTY:hello,PSP_QEMU>)
  set_tests_properties(guest_hello_qemu PROPERTIES PASS_REGULAR_EXPRESSION
    "^Hello from the PSP\nchecksum 113313306\nquotient 12345641864\nremainder 308975\n$")
  add_test(NAME guest_hello_cpp_qemu COMMAND ${MOX_QEMU_MIPSEL} $<TARGET_PROPERTY:hello_cpp,PSP_QEMU>)
  set_tests_properties(guest_hello_cpp_qemu PROPERTIES PASS_REGULAR_EXPRESSION
    "^constructed before main\nsquare 49\nrectangle 15\n$")
endif()

# The SDK's runtime and Allegrex helpers: run under qemu-mipsel and recomputed on the host; the Allegrex-only
# helpers' encodings checked against the translation's decoder.
add_psp_program(sdk_check QEMU SOURCES fixtures/sdk_check.c)
mox_add_test(guest_sdk_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sdk_check_test.cpp
  LIBS mox_psp_pack)
add_dependencies(guest_sdk_tests sdk_check)
target_compile_definitions(guest_sdk_tests PRIVATE SDK_CHECK_ELF="$<TARGET_PROPERTY:sdk_check,PSP_ELF>")
if(NOT CMAKE_CROSSCOMPILING)
  target_compile_definitions(guest_sdk_tests PRIVATE
    QEMU_MIPSEL="${MOX_QEMU_MIPSEL}" SDK_CHECK_QEMU="$<TARGET_PROPERTY:sdk_check,PSP_QEMU>")
endif()
