# The controller calls of sceCtrl, over host input sampling.
target_sources(mox_hle PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ctrl_calls.cpp)
target_link_libraries(mox_hle PUBLIC mox_input)
