# The host CPU of the bundled demo's paced run, by raster thread count and on two cores.
add_executable(demo_cpu_bench demo_cpu_bench.cpp)
add_dependencies(demo_cpu_bench MoxNative demo)
target_compile_definitions(demo_cpu_bench PRIVATE
  MOXNATIVE_EXE="$<TARGET_FILE:MoxNative>" DEMO_PRX="$<TARGET_PROPERTY:demo,PSP_PRX>")
set_target_properties(demo_cpu_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
