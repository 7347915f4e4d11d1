# The hooks and probes that the translated game calls: mouse look and the control layout, the game's patches, its
# cursor flag and the HUD list range.
add_library(mox_game_hooks STATIC game_patches.cpp mouse_look.cpp)
target_include_directories(mox_game_hooks PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(mox_game_hooks PUBLIC orvix_runtime orvix_translation mox_platform mox_config)
