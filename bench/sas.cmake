# The sceSasCore voice mixer's cost: 32 voices rendered into 44,100 Hz grains, as a share of one core.
if(benchmark_FOUND)
  add_executable(sas_mix_bench sas_mix_bench.cpp)
  target_link_libraries(sas_mix_bench PRIVATE mox_hle benchmark::benchmark)
  set_target_properties(sas_mix_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
