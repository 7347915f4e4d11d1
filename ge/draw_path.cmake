# The draw path's shared rules: the draw-state key and the phase stopwatch.
target_sources(mox_ge PRIVATE draw_state_key.cpp phase_timer.cpp)
