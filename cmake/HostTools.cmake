# mox_host_tool(TOOL OUT_COMMAND OUT_DEPENDS): how a custom command runs the host tool TOOL at build time. OUT_COMMAND
# receives the command and OUT_DEPENDS what the custom command depends on: the target of this build tree, or in a
# cross build the program of that name in MOX_HOST_TOOLS_DIR (a native build's bin folder).
function(mox_host_tool tool out_command out_depends)
  if(CMAKE_CROSSCOMPILING)
    if(NOT MOX_HOST_TOOLS_DIR)
      message(FATAL_ERROR "a cross build takes ${tool} from MOX_HOST_TOOLS_DIR (a native build's bin folder)")
    endif()
    set(${out_command} ${MOX_HOST_TOOLS_DIR}/${tool} PARENT_SCOPE)
    set(${out_depends} ${MOX_HOST_TOOLS_DIR}/${tool} PARENT_SCOPE)
  else()
    set(${out_command} $<TARGET_FILE:${tool}> PARENT_SCOPE)
    set(${out_depends} ${tool} PARENT_SCOPE)
  endif()
endfunction()
