# The GE worker thread and its job queue, the phase counters of the software path, the render target the present
# step reads (a stand-in until the register file exists).
target_sources(mox_ge PRIVATE ge_worker.cpp ge_phase_counters.cpp ge_framebuffer_stub.cpp)
