# Backend choice and the status record, the renderer's interface to the GE's draw path and the overlay host.
target_sources(mox_dx12 PRIVATE
  draw_recording_stand_in.cpp ge_backend_stub.cpp ge_renderer.cpp overlay_host.cpp texture_cache_stand_in.cpp)
