# The sceGe_user calls: the list queue with its pacing and frame split. They use the kernel's tables and the present
# step's renderer, and the kernel's profile registers them, so mox_ge and mox_hle use each other.
target_sources(mox_ge PRIVATE ge_calls.cpp ge_list_job.cpp ge_list_pacing.cpp)
target_link_libraries(mox_ge PUBLIC mox_hle mox_platform)
