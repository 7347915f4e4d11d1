# The picture's cost on the GDI path (a 480 x 272 guest frame converted per format) and the precise host wait's
# lateness.
if(benchmark_FOUND)
  add_executable(present_bench present_bench.cpp)
  target_link_libraries(present_bench PRIVATE mox_window mox_platform benchmark::benchmark)
  set_target_properties(present_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
