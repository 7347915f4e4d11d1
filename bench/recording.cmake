# The draw recorder's nanoseconds per draw and the batches of a typical frame (sprites, indexed models, strips and
# packed sprites) against the recording fake.
if(benchmark_FOUND)
  add_executable(recording_bench recording_bench.cpp)
  target_link_libraries(recording_bench PRIVATE mox_dx12 mox_dx12_fake benchmark::benchmark)
  set_target_properties(recording_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
