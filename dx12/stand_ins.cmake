# What a later part of the renderer replaces: the draw recorder.
target_sources(mox_dx12 PRIVATE draw_recording_stand_in.cpp)
