# The options of translated code, and what every translated file includes (translation/abi.h) precompiled once for
# all the translated programs of the tree: parsing it costs about a second of every file's compile, loading it a fifth
# of that. A tree built through a compiler launcher (ccache) does without: a cached compile parses nothing, and the
# precompiled header differs from one build of it to the next, so that every translated file would miss the cache.
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/translated_pch.cpp
  CONTENT "// Builds the precompiled header of translated units.\n")
add_library(orvix_translated_pch OBJECT ${CMAKE_CURRENT_BINARY_DIR}/translated_pch.cpp)
target_link_libraries(orvix_translated_pch PUBLIC orvix_runtime orvix_translation)
if(NOT MSVC)
  # Translated code is always optimised; its debug information is of little use and slows the build. Points-to
  # analysis costs a third of the compile time of a large unit and gains nothing: guest registers are locals.
  # Nothing else pays: without global CSE a dense unit compiles 15% faster but the translated benchmark runs 5% more
  # instructions (code hoisting: no faster, 1% more), -O1 compiles a fifth faster for 9% more, and clang takes half
  # as long again as gcc on the same units. Dropping scheduling, VRP, dominator optimisations, jump threading, hot/cold
  # partitioning, REE or peephole2, or a single IRA region, each stays within the noise of a busy machine. Without
  # expensive optimisations the compiler does 8% less work on a dense unit and the workload runs 0.3% fewer
  # instructions, but its sort kernel 2.2% and its interpreter 1.0% more; without tree PRE it does no less work.
  # Signalling NaNs stay visible to the optimiser, so that no folding (x - 0.0 to x, say) lets one through
  # unquieted where the guest's arithmetic would quiet it; this costs nothing measurable at run time. Guest code
  # compares with constants that make a test always true or false (sltiu with 0), which is no fault here.
  # Straight-line vectorisation packs the write-backs of neighbouring registers into vector stores, built lane by
  # lane from registers and stack slots: without it the translated benchmark runs 7% fewer instructions, no slower.
  # A register jump through a guest jump table switches over its cases' word indices, which lie ten or more apart
  # on average; a jump table for those (gcc's default stops at eight) takes the translated workload 1.7% fewer
  # instructions and runs faster than the tree of compares.
  target_compile_options(orvix_translated_pch PRIVATE -O2 -g0 -fno-tree-pta -fno-tree-slp-vectorize -fsignaling-nans
                         --param=jump-table-max-growth-ratio-for-speed=2000 -Wno-type-limits)
endif()
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  target_precompile_headers(orvix_translated_pch PRIVATE [["translation/abi.h"]])
endif()

# add_translated_program(NAME ELF <executable> [SHARDS <n>] [SITES <site table>] [DEPENDS <targets or files>...])
#
# Runs orvix-translate at build time on the PSP executable and compiles what it writes (the units spread over n
# shard files so that the build stays parallel, the import stubs and register_generated_functions) into the static
# library NAME. The host hook sites come from the translator's built-in table of the game, or from SITES. In a cross
# build the translator comes from MOX_HOST_TOOLS_DIR (mox_host_tool). Every executable translated this way is listed
# in the global property MOX_TRANSLATED_EXECUTABLES.
function(add_translated_program name)
  cmake_parse_arguments(ARG "" "ELF;SHARDS;SITES" "DEPENDS" ${ARGN})
  if(NOT ARG_ELF)
    message(FATAL_ERROR "add_translated_program(${name}): ELF is required")
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 4)
  endif()
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_translated)
  set(outputs ${out_dir}/units.h ${out_dir}/registration.cpp)
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(i RANGE ${last})
    if(i LESS 10)
      set(i "0${i}")
    endif()
    list(APPEND outputs ${out_dir}/shard_${i}.cpp)
  endforeach()
  set(site_args)
  if(ARG_SITES)
    set(site_args --sites ${ARG_SITES})
  endif()
  set_property(GLOBAL APPEND PROPERTY MOX_TRANSLATED_EXECUTABLES ${ARG_ELF})
  mox_host_tool(orvix-translate tool tool_dep)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${tool} --elf ${ARG_ELF} --out ${out_dir} --shards ${ARG_SHARDS} ${site_args}
    DEPENDS ${ARG_ELF} ${tool_dep} ${ARG_SITES} ${ARG_DEPENDS}
    COMMENT "Translating ${ARG_ELF}"
    VERBATIM)
  add_library(${name} STATIC ${outputs})
  target_include_directories(${name} PRIVATE ${out_dir})
  target_link_libraries(${name} PUBLIC orvix_runtime orvix_translation)
  get_target_property(options orvix_translated_pch COMPILE_OPTIONS)
  if(options)
    target_compile_options(${name} PRIVATE ${options})
  endif()
  get_target_property(pch orvix_translated_pch PRECOMPILE_HEADERS)
  if(pch)
    target_precompile_headers(${name} REUSE_FROM orvix_translated_pch)
  endif()
endfunction()
