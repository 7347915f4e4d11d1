# The draw recorder: the frame's staging streams, its batches and their merging.
target_sources(mox_dx12 PRIVATE draw_recording.cpp)
