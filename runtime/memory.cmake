# Guest memory, the PSP executable loader and the running-thread record.
target_sources(orvix_runtime PRIVATE current_thread.cpp guest_memory.cpp psp_executable.cpp)
