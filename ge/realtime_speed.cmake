# The GE's counters of the realtime-speed report (a stand-in until the list and primitive paths count).
target_sources(mox_ge PRIVATE realtime_speed_counters_stub.cpp)
