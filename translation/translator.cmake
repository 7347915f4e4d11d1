# The translator orvix-translate and its decoder; their fragments live beside the sources.
include(${CMAKE_CURRENT_LIST_DIR}/translator/decoder.cmake)
if(NOT CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/translator/orvix_translate.cmake)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/translator/vfpu_lowering.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/TranslatedProgram.cmake)
