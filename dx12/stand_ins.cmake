# What later parts of the renderer replace: the draw recorder and the end-of-frame replay.
target_sources(mox_dx12 PRIVATE draw_recording_stand_in.cpp end_of_frame_stand_in.cpp)
