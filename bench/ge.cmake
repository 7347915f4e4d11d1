# The display-list executor over a million state commands, and an enqueue with the draw sync of an END-only list
# through the GE worker (median and 99th percentile).
if(benchmark_FOUND)
  add_executable(ge_bench ge_bench.cpp)
  target_link_libraries(ge_bench PRIVATE mox_ge mox_hle benchmark::benchmark)
  set_target_properties(ge_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
