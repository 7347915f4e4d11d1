# mox_include_fragments(): includes every *.cmake file of the current source folder, in name order. Each component
# of a folder keeps its targets and sources in a fragment of its own.
macro(mox_include_fragments)
  file(GLOB _mox_fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _mox_fragments)
  foreach(_mox_fragment IN LISTS _mox_fragments)
    include(${_mox_fragment})
  endforeach()
endmacro()
