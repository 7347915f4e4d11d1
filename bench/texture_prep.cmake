# The native draw path's texture preparation: content hashes (whole and windowed) and decodes for upload.
if(benchmark_FOUND)
  add_executable(texture_prep_bench texture_prep_bench.cpp)
  target_link_libraries(texture_prep_bench PRIVATE mox_ge benchmark::benchmark)
  set_target_properties(texture_prep_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
