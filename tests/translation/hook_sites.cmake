# The host hook sites: the game's table against its entries and the table reader's errors; where sites apply in the
# fixture program and in none of our own programs; and the fixture translated with its own table and run with the
# host shell's hooks and settings.
find_program(MOX_PSP_NM mipsel-linux-gnu-nm)

if(TARGET orvix_translator_lib)
  mox_add_test(translator_site_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/site_table_test.cpp
               LIBS orvix_translator_lib)
endif()

if(TARGET hook_sites AND MOX_PSP_NM)
  get_target_property(hook_sites_elf hook_sites PSP_ELF)
  set(hook_sites_table ${CMAKE_CURRENT_BINARY_DIR}/hook_sites.sites)
  add_custom_command(OUTPUT ${hook_sites_table}
    COMMAND ${CMAKE_COMMAND} -DNM=${MOX_PSP_NM} -DELF=${hook_sites_elf}
            -DIN=${CMAKE_CURRENT_LIST_DIR}/hook_sites.sites.in -DOUT=${hook_sites_table}
            -P ${CMAKE_SOURCE_DIR}/cmake/FillSiteTable.cmake
    DEPENDS hook_sites ${hook_sites_elf} ${CMAKE_CURRENT_LIST_DIR}/hook_sites.sites.in
            ${CMAKE_SOURCE_DIR}/cmake/FillSiteTable.cmake
    COMMENT "Site table of the hook-site fixture"
    VERBATIM)
  add_custom_target(hook_sites_table DEPENDS ${hook_sites_table})

  add_translated_program(hook_sites_units ELF ${hook_sites_elf} SITES ${hook_sites_table}
                         DEPENDS hook_sites hook_sites_table SHARDS 1)
  target_link_libraries(hook_sites_units PUBLIC mox_game_hooks)
  mox_add_test(translator_hook_sites_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/hook_sites_test.cpp
               LIBS orvix_translated_driver hook_sites_units mox_game_hooks mox_config mox_platform_fake)
  target_compile_definitions(translator_hook_sites_test PRIVATE FIXTURE_ELF="${hook_sites_elf}")

  if(TARGET orvix_translator_lib)
    mox_add_test(translator_site_matching_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/site_matching_test.cpp
                 LIBS orvix_translator_lib)
    add_dependencies(translator_site_matching_test hook_sites hook_sites_table)
    target_compile_definitions(translator_site_matching_test PRIVATE
      FIXTURE_ELF="${hook_sites_elf}" FIXTURE_SITES="${hook_sites_table}")
  endif()
endif()

# Called once every translated program is known (tests/CMakeLists.txt): the game's table applies to none of our own
# programs (the demo, the test programs; the hook-site fixture has its own table).
function(mox_add_own_programs_site_test)
  if(NOT TARGET orvix_translator_lib)
    return()
  endif()
  get_property(programs GLOBAL PROPERTY MOX_TRANSLATED_EXECUTABLES)
  if(TARGET hook_sites)
    get_target_property(fixture hook_sites PSP_ELF)
    list(REMOVE_ITEM programs ${fixture})
  endif()
  list(REMOVE_DUPLICATES programs)
  list(LENGTH programs count)
  string(REPLACE ";" "|" joined "${programs}")
  mox_add_test(translator_site_own_programs_test
               SOURCES ${CMAKE_SOURCE_DIR}/tests/translation/site_own_programs_test.cpp LIBS orvix_translator_lib)
  target_compile_definitions(translator_site_own_programs_test PRIVATE OWN_PROGRAMS="${joined}"
                             OWN_PROGRAM_COUNT=${count})
endfunction()
