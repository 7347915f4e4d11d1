# HLSL sources of the renderer: embedded into the program as text, and compile-checked at build time with glslang
# (HLSL to SPIR-V), since Debian has no compiler from HLSL to DXBC or DXIL.

find_program(MOX_GLSLANG glslangValidator)
if(NOT MOX_GLSLANG)
  message(FATAL_ERROR "glslangValidator (Debian's glslang-tools) checks the HLSL shaders: run scripts/setup")
endif()

# mox_embed_text(TARGET INPUT FUNCTION): adds to TARGET a generated source defining
# std::string_view mox::FUNCTION(), which returns the bytes of INPUT.
function(mox_embed_text target input function)
  get_filename_component(input ${input} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DFUNCTION=${function}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    DEPENDS ${input} ${CMAKE_SOURCE_DIR}/cmake/EmbedText.cmake
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()

# mox_check_hlsl(TARGET INPUT OUTPUT_DIR ENTRY:STAGE...): compiles each entry point of INPUT (STAGE vert or frag) to
# OUTPUT_DIR/<input name>.<entry>.spv as part of building TARGET, so that a shader error fails the build. The
# registers keep their numbers as bindings of set 0, t shifted by 10 and s by 20 so that one set holds b, t and s;
# constant buffers follow HLSL's packing.
function(mox_check_hlsl target input output_dir)
  get_filename_component(input ${input} ABSOLUTE)
  get_filename_component(stem ${input} NAME_WE)
  foreach(entry_stage IN LISTS ARGN)
    string(REPLACE ":" ";" pair ${entry_stage})
    list(GET pair 0 entry)
    list(GET pair 1 stage)
    set(output ${output_dir}/${stem}.${entry}.spv)
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${output_dir}
      COMMAND ${MOX_GLSLANG} -D -V -S ${stage} -e ${entry} --hlsl-iomap --auto-map-bindings --hlsl-offsets
              --stb 10 --ssb 20 --quiet -o ${output} ${input}
      DEPENDS ${input}
      COMMENT "Checking ${stem}.hlsl entry point ${entry}"
      VERBATIM)
    target_sources(${target} PRIVATE ${output})
  endforeach()
endfunction()
