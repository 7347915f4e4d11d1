# Disc and memory-stick files through IoFileMgrForUser: a guest program that lists, opens, reads, seeks, writes and
# reads raw sector ranges in a game directory made from a fixture tree.
add_guest_test(io_files_guest
  SOURCES ${MOX_GUEST_PROGRAMS_DIR}/io_files.c
  FIXTURE ${CMAKE_CURRENT_LIST_DIR}/io/guest/io_files_game
  EXPECTED ${CMAKE_CURRENT_LIST_DIR}/io/guest/io_files.expected)
