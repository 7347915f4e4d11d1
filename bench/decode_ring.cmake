# Vertices staged per second through the vertex-decode ring with 0, 1 and 4 workers.
if(benchmark_FOUND)
  add_executable(decode_ring_bench decode_ring_bench.cpp)
  target_link_libraries(decode_ring_bench PRIVATE mox_ge benchmark::benchmark)
  set_target_properties(decode_ring_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
