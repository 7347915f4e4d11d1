# The GE worker thread and its job queue, the phase counters of the software path, the steady clock.
target_sources(mox_ge PRIVATE ge_worker.cpp ge_phase_counters.cpp)
