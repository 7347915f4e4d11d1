# The translation benchmark: one CPU-bound guest program translated, built natively and run under qemu-mipsel, in
# one process-level comparison (translated_bench).
if(TARGET orvix_translated_driver)
  set(workload_scale 8)
  set(MOX_BENCH_KERNELS 31 CACHE STRING "Kernels of the translation benchmark's workload (bit mask)")
  set(workload_defines WORKLOAD_SCALE=${workload_scale} WORKLOAD_KERNELS=${MOX_BENCH_KERNELS})
  add_psp_program(translated_workload SOURCES translated_workload.c INCLUDES ${CMAKE_SOURCE_DIR}/guest/programs
                  DEFINES ${workload_defines} QEMU)
  get_target_property(workload_prx translated_workload PSP_PRX)
  get_target_property(workload_qemu translated_workload PSP_QEMU)
  add_translated_program(translated_workload_units ELF ${workload_prx} DEPENDS translated_workload SHARDS 2)

  add_executable(translated_workload_run translated_run.cpp)
  target_link_libraries(translated_workload_run PRIVATE orvix_translated_driver translated_workload_units)

  add_executable(translated_workload_native translated_workload.c translated_native_io.c)
  target_include_directories(translated_workload_native PRIVATE ${CMAKE_SOURCE_DIR}/guest/programs
                             ${CMAKE_SOURCE_DIR}/guest/sdk/include)
  target_compile_options(translated_workload_native PRIVATE -O2 -Wno-unused-function)
  target_compile_definitions(translated_workload_native PRIVATE ${workload_defines})

  add_executable(translated_bench translated_bench.cpp)
  add_dependencies(translated_bench translated_workload_run translated_workload_native translated_workload)
  target_compile_definitions(translated_bench PRIVATE
    TRANSLATED_RUN="$<TARGET_FILE:translated_workload_run>" WORKLOAD_PRX="${workload_prx}"
    NATIVE_EXE="$<TARGET_FILE:translated_workload_native>" QEMU_MIPSEL="${MOX_QEMU_MIPSEL}"
    WORKLOAD_QEMU="${workload_qemu}")
endif()
