# The cost of a pad read: a fresh host input sample, one from the 4 ms cache, and the game hooks per call.
if(benchmark_FOUND)
  add_executable(input_bench input_bench.cpp)
  target_link_libraries(input_bench PRIVATE mox_input mox_game_hooks mox_platform_fake benchmark::benchmark)
  set_target_properties(input_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
