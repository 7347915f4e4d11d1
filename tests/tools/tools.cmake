# psp-pack: SHA-1 and NIDs, import lists, the NID table of the SDK header, the relocatable form, the audit.
add_psp_program(bad_instructions AUDIT_REPORT_ONLY SOURCES fixtures/bad_instructions.c)

mox_add_test(psp_pack_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sha1_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/import_list_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/import_table_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/relocatable_form_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/instruction_audit_test.cpp
  LIBS mox_psp_pack orvix_runtime)
add_dependencies(psp_pack_tests bad_instructions hello hello_cpp)
target_compile_definitions(psp_pack_tests PRIVATE
  BAD_ELF="$<TARGET_PROPERTY:bad_instructions,PSP_ELF>" BAD_PRX="$<TARGET_PROPERTY:bad_instructions,PSP_PRX>"
  HELLO_ELF="$<TARGET_PROPERTY:hello,PSP_ELF>" HELLO_PRX="$<TARGET_PROPERTY:hello,PSP_PRX>"
  HELLO_CPP_ELF="$<TARGET_PROPERTY:hello_cpp,PSP_ELF>")

# The command line of the audit: a faulting word fails it unless --report-only (the native tool only).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME psp_pack_audit_fails_on_fault COMMAND psp-pack audit $<TARGET_PROPERTY:bad_instructions,PSP_ELF>)
  set_tests_properties(psp_pack_audit_fails_on_fault PROPERTIES WILL_FAIL TRUE
    REQUIRED_FILES $<TARGET_PROPERTY:bad_instructions,PSP_ELF>)
  add_test(NAME psp_pack_audit_report_only
    COMMAND psp-pack audit --report-only $<TARGET_PROPERTY:bad_instructions,PSP_ELF>)
  set_tests_properties(psp_pack_audit_report_only PROPERTIES PASS_REGULAR_EXPRESSION
    "faulting instruction 0x0000000C at 0x0880[0-9A-F]+ in \\.text: syscall \\(syscall not lowered yet\\)\n.*faulting instruction 0x0085001C at 0x0880[0-9A-F]+ in \\.text: [a-z]+ \\(special\\? not lowered yet\\)\npsp-pack: 2 faulting instructions")
  add_test(NAME psp_pack_audit_clean COMMAND psp-pack audit $<TARGET_PROPERTY:hello,PSP_ELF>
    $<TARGET_PROPERTY:hello_cpp,PSP_ELF> $<TARGET_PROPERTY:hello,PSP_PRX>)
endif()
