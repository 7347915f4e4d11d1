# IoFileMgrForUser: file handles on host streams, directory listings, the synthetic UMD sector space and the reader
# hand-off. sceUtility: the savedata dialog over host files, the system parameters.
target_sources(mox_hle PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dir_listing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_diag.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_handoff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/io_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raw_sector_path.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savedata_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savedata_host_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savedata_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savedata_operation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savedata_paths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/savedata_sizes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sector_space.cpp
  ${CMAKE_CURRENT_LIST_DIR}/utility_dialog.cpp)
