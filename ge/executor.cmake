# The GE register file and matrices, the display-list executor, and the primitive path it hands every PRIM to: the
# software draw of points, lines, triangles and rectangles, with the thread's cached raster context.
target_sources(mox_ge PRIVATE ge_registers.cpp ge_executor.cpp ge_primitive.cpp draw_raster_context.cpp
  software_rectangle.cpp)
# The executor records every PRIM's address for the game's HUD range (shell/game_patches).
target_link_libraries(mox_ge PUBLIC mox_game_hooks)
