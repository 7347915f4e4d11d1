# The host audio mixer's cost: eight sceAudio channels at 44,100 Hz mixed and pumped to a sound device that plays
# nothing, as a share of one core.
if(benchmark_FOUND)
  add_executable(audio_mix_bench audio_mix_bench.cpp)
  target_link_libraries(audio_mix_bench PRIVATE mox_hle mox_platform benchmark::benchmark)
  set_target_properties(audio_mix_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
