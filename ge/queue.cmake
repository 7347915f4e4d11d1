# The list job with its pacing and frame split, and the renderer the frame split and the present step end frames on.
target_sources(mox_ge PRIVATE ge_list_job.cpp ge_list_pacing.cpp present_renderer.cpp)
target_link_libraries(mox_ge PUBLIC mox_platform)
