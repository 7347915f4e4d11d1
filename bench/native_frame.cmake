# A frame of the bundled demo through the executor and the primitive path on the native path against the fake
# device: time per draw, batches per frame and vertices recorded per second, with the decode workers the environment
# gives (run with ORVIX_GE_DECODE_THREADS=0 and =4).
if(benchmark_FOUND)
  add_executable(native_frame_bench native_frame_bench.cpp $<TARGET_OBJECTS:demo_scene_host>)
  target_link_libraries(native_frame_bench PRIVATE mox_ge mox_dx12 mox_dx12_fake benchmark::benchmark)
  set_target_properties(native_frame_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
