# The GE register file and matrices, the display-list executor, and what it hands on: the primitive path and the
# end-of-list flush (stand-ins until the primitive path and the raster pool exist).
target_sources(mox_ge PRIVATE ge_registers.cpp ge_executor.cpp ge_primitive_stub.cpp)
# The executor records every PRIM's address for the game's HUD range (shell/game_patches).
target_link_libraries(mox_ge PUBLIC mox_game_hooks)
