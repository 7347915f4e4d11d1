# The GE's counters of the realtime-speed report: a stand-in until the primitive path counts (the list job counts
# the list time).
target_sources(mox_ge PRIVATE realtime_speed_counters_stub.cpp)
