# The draw path's shared rules: the draw-state key, the phase stopwatch, the draw-path switches and the per-draw
# constants.
target_sources(mox_ge PRIVATE draw_state_key.cpp phase_timer.cpp draw_path_switches.cpp draw_constants.cpp)
target_link_libraries(mox_ge PUBLIC mox_dx12 mox_config)
