# The native path's screen-space draws: the widescreen HUD handling and placement, software-clipped triangles and
# rectangle quads handed to the renderer.
target_sources(mox_ge PRIVATE hud_placement.cpp hud_draw.cpp clipped_triangles_gpu.cpp gpu_quads.cpp)
