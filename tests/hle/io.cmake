# IoFileMgrForUser: the handlers over a temporary game directory (file handles, stat and device commands, directory
# listings and the sector space, the reader hand-off) and the raw sector path; savedata and the sceUtility handlers.
mox_add_test(hle_io_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/io/dir_listing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io/file_handles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io/file_info_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io/io_handoff_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io/raw_sector_path_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io/savedata_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io/sector_space_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/io/utility_dialog_test.cpp
  LIBS mox_hle orvix_test_harness)

# A guest program that lists, opens, reads, seeks, writes and reads raw sector ranges in a game directory made from a
# fixture tree.
add_guest_test(io_files_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/io_files.c
  FIXTURE ${CMAKE_CURRENT_LIST_DIR}/io/guest/io_files_game
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/io/guest/io_files.expected)

# A guest program that saves, loads, sizes, lists and deletes a save through the sceUtility dialog in a fresh game
# directory, and reads the system parameters.
add_guest_test(savedata_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/savedata.c
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/io/guest/savedata.expected)
