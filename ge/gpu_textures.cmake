# The native draw path's textures: the guest content hash and the decoded levels for the renderer.
target_sources(mox_ge PRIVATE gpu_texture_prep.cpp)
