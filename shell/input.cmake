# Host input sampling: keyboard, mouse and pad as one PSP pad state, the mouse capture and the mouse-look feed.
add_library(mox_input STATIC input_sampling.cpp)
target_include_directories(mox_input PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_input PUBLIC mox_platform mox_config mox_game_hooks mox_window)
