# Vertices per second staged for the GPU path (the 0x115 fast case from a host view, a skinned format, a lit one) and
# bytes per second through the vertex cache's key.
if(benchmark_FOUND)
  add_executable(staging_bench staging_bench.cpp)
  target_link_libraries(staging_bench PRIVATE mox_ge benchmark::benchmark)
  set_target_properties(staging_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
