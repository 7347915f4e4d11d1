# Shaders, root signature, descriptor heaps and the present pipelines; framebuffer targets; fence waits and target
# transitions.
target_sources(mox_dx12 PRIVATE fence_waits.cpp framebuffer_targets.cpp pipeline_setup.cpp)
