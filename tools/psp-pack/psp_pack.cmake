# SHA-1 and PSP NIDs, for every component that builds NID tables.
add_library(mox_sha1 STATIC ${CMAKE_CURRENT_LIST_DIR}/sha1.cpp)
target_include_directories(mox_sha1 PUBLIC ${CMAKE_SOURCE_DIR})

# The packaging tool: import stubs, relocatable and fixed forms, instruction audit.
add_library(mox_psp_pack STATIC
  ${CMAKE_CURRENT_LIST_DIR}/elf_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/import_stubs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/psp_forms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/instruction_audit.cpp)
target_include_directories(mox_psp_pack PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_psp_pack PUBLIC mox_sha1 orvix_base orvix_decoder)

add_executable(psp-pack ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(psp-pack PRIVATE mox_psp_pack)
set_target_properties(psp-pack PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
