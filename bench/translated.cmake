# The translation benchmark: one CPU-bound guest program translated, built natively and run under qemu-mipsel, in
# one process-level comparison (translated_bench). With MOX_BENCH_KERNEL_SPLIT each kernel is also built as a
# program of its own, so that the benchmark reports every kernel's ratios as well.
if(TARGET orvix_translated_driver)
  set(workload_scale 8)
  option(MOX_BENCH_KERNEL_SPLIT "Build each kernel of the translation benchmark as a program of its own" OFF)

  # One variant of the workload with the kernels of mask; its four programs' paths as "run|prx|native|qemu" in
  # ${out_var}.
  function(translated_workload_variant suffix mask out_var)
    set(name translated_workload${suffix})
    set(defines WORKLOAD_SCALE=${workload_scale} WORKLOAD_KERNELS=${mask})
    add_psp_program(${name} SOURCES translated_workload.c unit_padding.S INCLUDES ${CMAKE_SOURCE_DIR}/guest/programs
                    DEFINES ${defines} QEMU)
    get_target_property(prx ${name} PSP_PRX)
    get_target_property(qemu ${name} PSP_QEMU)
    add_translated_program(${name}_units ELF ${prx} DEPENDS ${name} SHARDS 2)
    add_executable(${name}_run translated_run.cpp)
    target_link_libraries(${name}_run PRIVATE orvix_translated_driver ${name}_units)
    add_executable(${name}_native translated_workload.c translated_native_io.c)
    target_include_directories(${name}_native PRIVATE ${CMAKE_SOURCE_DIR}/guest/programs
                               ${CMAKE_SOURCE_DIR}/guest/sdk/include)
    target_compile_options(${name}_native PRIVATE -O2 -Wno-unused-function)
    target_compile_definitions(${name}_native PRIVATE ${defines})
    add_dependencies(translated_bench ${name}_run ${name}_native ${name})
    set(${out_var} "$<TARGET_FILE:${name}_run>|${prx}|$<TARGET_FILE:${name}_native>|${qemu}" PARENT_SCOPE)
  endfunction()

  add_executable(translated_bench translated_bench.cpp)
  translated_workload_variant("" 63 whole)
  set(kernels "")
  if(MOX_BENCH_KERNEL_SPLIT)
    set(bit 1)
    foreach(kernel crc sort matmul machine u64 interp)
      translated_workload_variant(_${kernel} ${bit} paths)
      list(APPEND kernels "${kernel}|${paths}")
      math(EXPR bit "${bit} * 2")
    endforeach()
  endif()
  string(REPLACE ";" "," kernels "${kernels}")
  target_compile_definitions(translated_bench PRIVATE WORKLOAD="whole|${whole}" KERNELS="${kernels}"
                             QEMU_MIPSEL="${MOX_QEMU_MIPSEL}")
endif()
