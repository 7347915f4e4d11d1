# Render-state classification, the pipeline cache and the sampler cache.
target_sources(mox_dx12 PRIVATE render_state.cpp sampler_state.cpp pipeline_cache.cpp)
