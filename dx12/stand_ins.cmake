# What later parts of the renderer replace: the texture pool and caches, the draw recorder and the
# end-of-frame replay.
target_sources(mox_dx12 PRIVATE
  draw_recording_stand_in.cpp end_of_frame_stand_in.cpp texture_cache_stand_in.cpp
  texture_pool_stand_in.cpp)
