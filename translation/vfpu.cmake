# VFPU register file, prefix rules and the operation routines that translated code calls; the VFPU instruction
# table and the encoder used to write VFPU test code.
add_library(orvix_vfpu STATIC
  vfpu_prefix.cpp
  vfpu_helpers.cpp
  vfpu_matrix.cpp
  vfpu_convert.cpp)
target_include_directories(orvix_vfpu PUBLIC ${CMAKE_SOURCE_DIR})

add_library(orvix_vfpu_encoding STATIC
  vfpu_encoding.cpp
  vfpu_encoder.cpp)
target_include_directories(orvix_vfpu_encoding PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvix_vfpu_encoding PUBLIC orvix_vfpu PRIVATE mox_format)

# Host tool: the VFPU instructions of an assembly source as .word directives.
add_executable(orvix-vfpu-as vfpu_as_main.cpp)
target_link_libraries(orvix-vfpu-as PRIVATE orvix_vfpu_encoding)
set_target_properties(orvix-vfpu-as PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# mox_vfpu_assemble(OUTPUT INPUT): a custom command that writes OUTPUT (an assembly source for a guest program) from
# INPUT with its VFPU instructions turned into .word directives. A cross build takes the tool from MOX_HOST_TOOLS_DIR.
function(mox_vfpu_assemble output input)
  get_filename_component(input ${input} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(output ${output} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  if(CMAKE_CROSSCOMPILING)
    if(NOT MOX_HOST_TOOLS_DIR)
      message(FATAL_ERROR "a cross build takes orvix-vfpu-as from MOX_HOST_TOOLS_DIR (a native build's bin folder)")
    endif()
    set(tool ${MOX_HOST_TOOLS_DIR}/orvix-vfpu-as)
    set(tool_depends ${MOX_HOST_TOOLS_DIR}/orvix-vfpu-as)
  else()
    set(tool $<TARGET_FILE:orvix-vfpu-as>)
    set(tool_depends orvix-vfpu-as)
  endif()
  add_custom_command(OUTPUT ${output}
    COMMAND ${tool} ${input} ${output}
    DEPENDS ${input} ${tool_depends}
    COMMENT "VFPU words for ${input}"
    VERBATIM)
endfunction()
