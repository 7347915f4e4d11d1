# Render-state classification, pipeline descriptions and sampler slots.
target_sources(mox_dx12 PRIVATE render_state.cpp sampler_state.cpp)
