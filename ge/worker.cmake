# The GE worker thread and its job queue, the GE switches, and the phase counters of the software path.
target_sources(mox_ge PRIVATE ge_worker.cpp ge_switches.cpp ge_phase_counters.cpp)
