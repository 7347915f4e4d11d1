# What a later step replaces: the answer that keeps software draws while the GPU path records.
target_sources(mox_dx12 PRIVATE records_draws_stand_in.cpp)
