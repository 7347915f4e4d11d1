# Triangle draws handed to the GPU with hardware transform: the packed 0x0115 path and the decode-job route.
target_sources(mox_ge PRIVATE gpu_vertex_submission.cpp)
