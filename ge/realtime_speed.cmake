# The GE's counters of the realtime-speed report (the list job counts the list time).
target_sources(mox_ge PRIVATE realtime_speed_counters.cpp)
