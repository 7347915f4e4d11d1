# Vertices per second through the software transform (through-mode 0x115, lit with four directional lights, skinned)
# and texels per second of level decodes through host views (CLUT4 palette path, CLUT8, 8888, DXT5).
if(benchmark_FOUND)
  add_executable(vertices_bench vertices_bench.cpp)
  target_link_libraries(vertices_bench PRIVATE mox_ge benchmark::benchmark)
  set_target_properties(vertices_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
