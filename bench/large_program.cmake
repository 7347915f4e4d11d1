# A large generated guest program (5,000 functions of game-like shapes), translated: what the build-time benchmark
# compiles to measure the cost of a dense unit (bench/unit_build_bench.py). Off by default: its shards take minutes.
option(MOX_BENCH_LARGE_PROGRAM "Build the large generated guest program for the build-time benchmark" OFF)
if(MOX_BENCH_LARGE_PROGRAM)
  set(large_program_c ${CMAKE_CURRENT_BINARY_DIR}/large_program.c)
  add_custom_command(OUTPUT ${large_program_c}
    COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/large_program_gen.py ${large_program_c} 5000
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/large_program_gen.py
    COMMENT "Writing the large guest program" VERBATIM)
  add_psp_program(large_program SOURCES ${large_program_c} AUDIT_REPORT_ONLY)
  get_target_property(large_program_prx large_program PSP_PRX)
  add_translated_program(large_program_units ELF ${large_program_prx} DEPENDS large_program SHARDS 8)
endif()
