# Dispatcher benchmark: nanoseconds per top-level dispatch and per chained call.
if(benchmark_FOUND)
  add_executable(dispatch_bench dispatch_bench.cpp)
  target_link_libraries(dispatch_bench PRIVATE orvix_runtime benchmark::benchmark)
  # The counting operator new hands out malloc memory that its operator delete frees.
  target_compile_options(dispatch_bench PRIVATE -Wno-mismatched-new-delete)
  set_target_properties(dispatch_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
