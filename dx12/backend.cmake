# Backend choice, device set-up and release, the accessors and the status record; the renderer's interface to the
# GE's draw path and the overlay host.
target_sources(mox_dx12 PRIVATE
  backend_choice.cpp device_setup.cpp ge_backend.cpp ge_renderer.cpp ge_state.cpp hresult_text.cpp overlay_host.cpp)
