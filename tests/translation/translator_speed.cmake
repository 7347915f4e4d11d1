# Translation speed on a synthetic executable of a million instructions (off by default: building it takes a while).
#   cmake -DMOX_TRANSLATOR_SPEED=ON ... && cmake --build ... --target translator_speed
option(MOX_TRANSLATOR_SPEED "Build the synthetic large program and time orvix-translate on it" OFF)
if(MOX_TRANSLATOR_SPEED AND COMMAND add_psp_program AND TARGET orvix-translate)
  add_executable(translator_synthetic ${CMAKE_CURRENT_LIST_DIR}/translator_synthetic.cpp)
  set(synthetic_source ${CMAKE_CURRENT_BINARY_DIR}/translator_synthetic.S)
  add_custom_command(OUTPUT ${synthetic_source}
    COMMAND translator_synthetic ${synthetic_source} 1000000
    DEPENDS translator_synthetic
    COMMENT "Synthetic program of a million instructions")
  add_psp_program(synthetic_program SOURCES ${synthetic_source} AUDIT_REPORT_ONLY)
  get_target_property(synthetic_prx synthetic_program PSP_PRX)
  add_custom_target(translator_speed
    COMMAND ${CMAKE_COMMAND} -E time $<TARGET_FILE:orvix-translate> --elf ${synthetic_prx}
            --out ${CMAKE_CURRENT_BINARY_DIR}/translator_synthetic_units --shards 16
    DEPENDS synthetic_program orvix-translate
    VERBATIM)
endif()
